/*
 * Forwards the contact form and the drive settings request to the vendor service and turns network
 * trouble into an answer the page can show. The two differ on failure: the contact form reports an
 * error, while the drive settings answer 200 with an offline mark and log the reason.
 */
#include "backup/relays.hpp"

#include <iostream>

#include "account/account.hpp"
#include "account/vendor_client.hpp"
#include "common/json_io.hpp"
#include "http/request_body.hpp"
#include "backup/vendor_answers.hpp"
#include "common/files.hpp"
#include "common/http_client.hpp"
#include "common/text.hpp"
#include "workspace/environment.hpp"

namespace vt::server::backup {
namespace {

constexpr double kContactTimeout = 30;  // seconds
constexpr double kDriveTimeout = 15;    // seconds

// A missing or null member becomes "", and a value that is not text becomes its JSON form, so the
// number 5 reads as "5".
std::string as_text(const Json& body, const char* name) {
  auto it = body.find(name);
  if (it == body.end() || it->is_null()) return "";
  return it->is_string() ? it->get<std::string>() : it->dump();
}

}  // namespace

std::string program_version(const std::filesystem::path& program_folder) {
  auto text = files::read_file_if_readable(program_folder / "version.txt");
  return text ? text::trim(*text) : "dev";
}

Result post_contact(Request& request, Responder&) {
  Json form = body_object(request);  // every member the page sent goes on
  // A blank address is filled in from the account; if the account has none, the form goes out as
  // it came.
  if (text::is_blank(as_text(form, "email"))) {
    const std::string email = account::account_status().value("email", "");
    if (!email.empty()) form["email"] = email;
  }
  // With version 2.0 and page "help" this sends "desktop app 2.0 help".
  form["page"] = "desktop app " + program_version() + " " + as_text(form, "page");
  form["message"] = as_text(form, "message");
  try {
    vendor::RemoteAnswer answer = vendor::remote_json("/qvl/public/contact", form, kContactTimeout);
    return Answer::of(static_cast<int>(answer.status),
                      answer.body.is_object() ? std::move(answer.body) : offline_answer());
  } catch (const http::NetworkError&) {
    return Answer::of(502, offline_answer());
  } catch (const vendor::BadAnswer&) {
    return Answer::of(200, offline_answer());
  }
}

Result get_gdrive_config(Request&, Responder&) {
  std::string failure;
  try {
    const http::Response response = http::get(env().remote + "/qvl/public/gdrive-config", kDriveTimeout);
    auto parsed = json_io::parse(response.body);
    // Both a good status and valid JSON are needed; otherwise the reason goes to the log only.
    if (response.ok() && parsed) return Answer::of(200, std::move(*parsed));
    failure = response.ok() ? "the answer is not JSON" : "HTTP " + std::to_string(response.status);
  } catch (const http::NetworkError& e) {
    failure = e.what();
  }
  std::cerr << "[gdrive] couldn't reach Veltrada for the Drive settings: " << failure << "\n";
  return Answer::of(200, {{"ready", false}, {"offline", true}});
}

}  // namespace vt::server::backup
