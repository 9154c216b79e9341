#include "dataprep/routes/route_rules.hpp"

#include <algorithm>

#include "common/input_values.hpp"
#include "common/json_io.hpp"
#include "common/text.hpp"
#include "common/utf8.hpp"
#include "dataprep/dataprep_context.hpp"
#include "dataprep/engine/step_error.hpp"
#include "dataprep/store/store_files.hpp"
#include "http/client_error.hpp"

namespace vt::dataprep {

namespace {

constexpr std::size_t kFailureBytes = 200;

}  // namespace

std::string route_name(std::string_view path) {
  const std::string_view prefix = kRoutePrefix.substr(0, kRoutePrefix.size() - 1);
  if (path.substr(0, prefix.size()) == prefix) path.remove_prefix(prefix.size());
  return std::string(text::trim_chars(path, "/"));
}

Json json_body(const std::string& body) {
  if (body.empty()) return Json::object();
  auto value = json_io::parse(body);
  if (!value) throw server::BadRequest("bad json");
  return std::move(*value);
}

Json file_body(const std::string& body) {
  if (body.empty()) return Json::object();
  return json_io::parse_file_text(body);
}

server::Answer route_failure(const server::Request& request, const std::exception& error) {
  // A step's sentence, and that of a value sent wrong, is the user's to act on and goes back as
  // it is.
  if (dynamic_cast<const StepError*>(&error) || dynamic_cast<const input::InputError*>(&error))
    return server::Answer::of(400, Json{{"error", error.what()}});
  // A damaged store file: the page offers to repair it by sending the request again with
  // "repair": true.
  if (const auto* damaged = dynamic_cast<const StoreFileError*>(&error))
    return server::Answer::of(409, Json{{"error", error.what()}, {"damaged", damaged->name()}});
  const std::string text = error.what();
  data_prep_log()("[dataprep] " + request.method + " " + route_name(request.path) + ": " + text);
  return server::Answer::of(500,
                            Json{{"error", "Something went wrong: " + utf8::first_bytes(text, kFailureBytes)}});
}

}  // namespace vt::dataprep
