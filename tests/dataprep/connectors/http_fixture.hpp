#pragma once
// A scripted web API on 127.0.0.1 (and a second site on 127.0.0.2) for the web API connector's
// tests, and a context whose waits are noted instead of slept.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/json_io.hpp"
#include "common/url.hpp"
#include "dataprep/connectors/http_fetch.hpp"
#include "support/fake_http_server.hpp"

namespace vt::dataprep {

class HttpApiTest : public ::testing::Test {
 protected:
  HttpApiTest() { context_.wait = [this](double seconds) { waits_.push_back(seconds); }; }

  std::string api(const std::string& path) const { return api_.base_url() + path; }
  std::string other(const std::string& path) const { return other_.base_url() + path; }

  FetchResult fetch(const Json& settings, bool preview = false, std::optional<std::size_t> limit = std::nullopt) {
    return web::fetch_in(context_, settings, preview, limit);
  }
  // The sentence of the StepError the fetch throws, or "(no error)".
  std::string fetch_error(const Json& settings) {
    try {
      fetch(settings);
    } catch (const StepError& error) {
      return error.what();
    }
    return "(no error)";
  }

  // The values of a query parameter in the requests to `path`, in order.
  std::vector<std::string> sent(const std::string& path, const std::string& name) const {
    std::vector<std::string> values;
    for (const auto& request : api_.requests())
      if (request.path == path) values.push_back(url::query_value(request.query, name).value_or("-"));
    return values;
  }

  static Json parse(const std::string& text) { return json_io::parse(text).value(); }
  static std::string param(const test::FakeRequest& request, const std::string& name) {
    return url::query_value(request.query, name).value_or("");
  }

  test::FakeHttpServer api_;
  test::FakeHttpServer other_{test::FakeServerPlace{"127.0.0.2"}};
  web::Context context_;
  std::vector<double> waits_;
};

}  // namespace vt::dataprep
