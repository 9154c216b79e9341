/*
 * Turns a step's settings into limits and spends them on requests: request_once loops over
 * attempts, each attempt runs exchange, and exchange follows redirects, asking hop_request what
 * may be sent to the address at hand. The Context is the shared state. Its origin, credential
 * header names and query key have to be filled in before the first request, because an empty
 * origin makes every address count as foreign. Failures worth another try become a note and a
 * wait; others leave at once as exceptions, whose text may hold credentials until rethrow_scrubbed
 * masks them.
 */
#include "dataprep/connectors/http_request.hpp"

#include <strings.h>

#include <chrono>
#include <cmath>
#include <stdexcept>
#include <thread>

#include "common/text.hpp"
#include "common/utf8.hpp"
#include "common/web_address.hpp"
#include "dataprep/engine/step_error.hpp"
#include "dataprep/secrets/secret_stash.hpp"

namespace vt::dataprep::web {
namespace {

// Counts redirects followed, not requests: one attempt may send 11 times, and a redirect in the
// 11th answer throws. The message in exchange spells out the 10, so the two change together.
constexpr int kMaxRedirects = 10;

bool same_name(std::string_view a, std::string_view b) {
  // Sizes go first: strncasecmp is given the length of a, so a shorter b could be read past its
  // end and a longer one would match on its prefix.
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

bool carries_credential(const Context& context, const std::string& name) {
  if (is_secret_header_name(name)) return true;
  // add_credential_header stores names in lower case, so lowering this one makes the match ignore
  // case.
  const std::string lower = vt::text::ascii_lower(name);
  for (const auto& known : context.credential_headers)
    if (known == lower) return true;
  return false;
}

// The request as it may go to `url`: everything when the address is on the step's site,
// else without credential headers, the authentication's query key and the session's cookies.
http::SessionRequest hop_request(const Context& context, const Outgoing& request, const std::string& url,
                                 const RequestOptions& options) {
  http::SessionRequest hop;
  hop.method = request.method;
  hop.url = url;
  hop.body = request.body;
  hop.timeout_s = options.timeout_s;
  hop.verify_tls = options.verify_ssl;
  // An address that cannot be read has an empty origin, and two empty ones would compare equal;
  // the first test keeps that from counting as home.
  const bool home = !context.origin.empty() && origin_of(url) == context.origin;
  hop.with_session = home;
  for (const auto& header : request.headers)
    if (home || !carries_credential(context, header.first)) hop.headers.push_back(header);
  if (!home && !context.query_key.empty()) {
    auto [base, params] = split_address(url);
    // The address is rebuilt only when the key is in it, since splitting and joining encodes the
    // query anew, drops the fragment and merges repeated names.
    if (has_param(params, context.query_key)) {
      Params kept;
      for (auto& entry : params)
        if (entry.first != context.query_key) kept.push_back(entry);
      hop.url = with_params(base, kept);
    }
  }
  return hop;
}

bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// One attempt: the request and, when allowed, its redirects.
http::Response exchange(Context& context, const Outgoing& request, const RequestOptions& options) {
  Outgoing current = request;
  for (int hop = 0;; ++hop) {
    // Only the copy for this hop is trimmed. `current` keeps all headers, so a redirect that leads
    // back to the step's site gets the credentials again.
    http::Response response = http::send_in_session(context.session, hop_request(context, current, current.url, options));
    const auto location = response.header("Location");
    // A 3xx without a Location, or with following turned off, is handed back as it is, and
    // request_once accepts it as a status below 400.
    if (!options.follow_redirects || !is_redirect(response.status) || !location) return response;
    if (hop >= kMaxRedirects) throw std::runtime_error("the address redirected more than 10 times");
    const auto here = http::WebAddress::parse(current.url);
    // Location may be relative, so it is resolved against the address of this hop, not that of the
    // first request.
    const auto there = here ? here->resolve(*location) : std::nullopt;
    if (!there) throw std::runtime_error("the server redirected to an address that cannot be read");
    const std::string scheme = there->scheme();
    if (scheme != "http" && scheme != "https") throw std::runtime_error("the server redirected away from the web");
    current.url = there->text();
    // As browsers do: a 303, and a 301 or 302 after a POST, go on as a GET without a body.
    if (response.status == 303 || ((response.status == 301 || response.status == 302) && current.method == "POST")) {
      // A 307 or 308 skips this and repeats method and body at the new address, as does a 301 or
      // 302 after a PUT.
      current.method = "GET";
      current.body.reset();
    }
  }
}

// Reads only whole seconds: "7" gives 7 and "120" is capped at 60. A date, a sign, a fraction or
// more than nine digits gives nothing, and request_once then uses its own backoff.
std::optional<double> retry_after(const http::Response& response) {
  const auto header = response.header("Retry-After");
  if (!header) return std::nullopt;
  const std::string written = vt::text::trim(*header);
  if (written.empty() || written.size() > 9) return std::nullopt;
  for (char c : written)
    if (c < '0' || c > '9') return std::nullopt;
  return std::min(60.0, std::stod(written));
}

}  // namespace

Context::Context() : wait([](double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }) {}

void Context::add_credential_header(const std::string& name, const std::string& value) {
  credential_headers.push_back(vt::text::ascii_lower(name));
  if (!value.empty()) secrets.push_back(value);
}

RequestOptions request_options(const Json& settings) {
  RequestOptions options;
  options.timeout_s = number_setting(settings, "timeout_seconds", 30);
  // A written 0 does not get this far: number_setting turns it into the default 30, so only
  // negative values are left to refuse.
  if (options.timeout_s < 0) throw std::invalid_argument("timeout_seconds must be above 0");
  // Read as text first, because number_setting would throw on the word "none".
  const std::string retry = vt::text::ascii_lower(text_setting(settings, "retry"));
  if (retry != "none") {
    const double retries = number_setting(settings, "retry", 0);
    if (retries < 0) throw std::invalid_argument("retry must be a whole number of at least 0");
    // Capped before the cast, since converting a double beyond the range of int is undefined; 1000
    // becomes 100.
    options.retries = static_cast<int>(std::min(retries, 100.0));
  }
  options.wait_base_s = number_setting(settings, "retry_wait_seconds", 2);
  if (options.wait_base_s < 0) throw std::invalid_argument("retry_wait_seconds must be above 0");
  options.follow_redirects = flag_setting(settings, "follow_redirects", true);
  options.verify_ssl = flag_setting(settings, "verify_ssl", true);
  return options;
}

void set_header(http::Headers& headers, const std::string& name, const std::string& value) {
  for (auto& header : headers) {
    if (same_name(header.first, name)) {
      header = {name, value};
      return;
    }
  }
  headers.emplace_back(name, value);
}

std::string why(const http::Response& response) {
  std::string collapsed;
  bool space = false;
  // A run of white space is only remembered, then written as one space before the next visible
  // character, so trailing space leaves nothing behind.
  for (char c : vt::text::trim_view(response.body)) {
    if (vt::text::is_ascii_space(c)) {
      space = true;
      continue;
    }
    if (space && !collapsed.empty()) collapsed += ' ';
    space = false;
    collapsed += c;
  }
  if (collapsed.empty()) return {};
  return " It said: " + utf8::first_chars(utf8::repair(collapsed), 160);
}

http::Response request_once(Context& context, const Outgoing& request, const RequestOptions& options) {
  const std::string where = address_for_message(request.url);
  const int attempts = 1 + options.retries;
  std::string note;
  for (int attempt = 0; attempt < attempts; ++attempt) {
    const bool more = attempt + 1 < attempts;
    // Doubles with each attempt: a base of 2 gives waits of 2, 4 and 8 seconds, so 3 retries make
    // 4 attempts with 3 waits between them.
    const double backoff = options.wait_base_s * std::pow(2.0, attempt);
    try {
      http::Response response = exchange(context, request, options);
      const long status = response.status;
      if (status == 429 || (status >= 500 && status <= 599)) {
        note = where + " answered " + std::to_string(status) + why(response);
        // Leaves the loop for the throw at the end, which reports the note of the last failure,
        // without a wait that no attempt would follow.
        if (!more) break;
        context.wait(retry_after(response).value_or(backoff));
        continue;
      }
      // From here on a failing status is final: StepError is not caught below, so it leaves
      // without a retry.
      if (status == 401 || status == 403)
        throw StepError(where + " refused the request (" + std::to_string(status) +
                        "). Check the login or key under Auth." + why(response));
      if (status == 404) throw StepError("Nothing at " + where + " (404). Check the address.");
      if (status >= 400) throw StepError(where + " answered " + std::to_string(status) + "." + why(response));
      return response;
    } catch (const http::SessionError& error) {
      switch (error.kind) {
        case http::FailureKind::certificate:
          throw StepError(
              "The site's certificate could not be checked. Turn off 'Check certificate' under More options if you "
              "trust it. (" +
              utf8::first_chars(error.what(), 120) + ")");
        case http::FailureKind::connect:
          note = "Could not connect to " + where + ". Check the address and your internet.";
          break;
        case http::FailureKind::read_timeout:
          note = where + " did not answer within " + std::to_string(static_cast<long long>(options.timeout_s)) +
                 " seconds. Raise the timeout under More options.";
          break;
        default:
          throw;
      }
      // Reached only by the two kinds that break out of the switch, connect and read_timeout; the
      // other cases throw.
      if (more) context.wait(backoff);
    }
  }
  throw StepError(note);
}

void rethrow_scrubbed(const Context& context) {
  // The bare throw picks up the exception being handled, so this has to be called from within a
  // catch block, as `scrubbed` does; elsewhere it would end the program. StepError is tested first
  // so that it keeps its type.
  try {
    throw;
  } catch (const StepError& error) {
    throw StepError(scrub(error.what(), context.secrets));
  } catch (const std::exception& error) {
    throw std::runtime_error(scrub(error.what(), context.secrets));
  }
}

}  // namespace vt::dataprep::web
