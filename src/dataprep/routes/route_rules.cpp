#include "dataprep/routes/route_rules.hpp"

#include <algorithm>

#include "common/input_values.hpp"
#include "common/json_io.hpp"
#include "dataprep/dataprep_context.hpp"
#include "dataprep/engine/step_error.hpp"
#include "http/client_error.hpp"

namespace vt::dataprep {

namespace {

constexpr std::size_t kFailureBytes = 200;

}  // namespace

std::string route_name(std::string_view path) {
  const std::string_view prefix = kRoutePrefix.substr(0, kRoutePrefix.size() - 1);
  if (path.substr(0, prefix.size()) == prefix) path.remove_prefix(prefix.size());
  const auto first = path.find_first_not_of('/');
  if (first == std::string_view::npos) return {};
  const auto last = path.find_last_not_of('/');
  return std::string(path.substr(first, last - first + 1));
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
  const std::string text = error.what();
  data_prep_log()("[dataprep] " + request.method + " " + route_name(request.path) + ": " + text);
  std::size_t cut = std::min(text.size(), kFailureBytes);
  while (cut > 0 && cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return server::Answer::of(500, Json{{"error", "Something went wrong: " + text.substr(0, cut)}});
}

}  // namespace vt::dataprep
