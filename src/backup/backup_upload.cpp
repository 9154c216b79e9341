/*
 * Posts one file as a multipart form and sorts the HTTP status and JSON body of the answer into an
 * outcome that callers can branch on.
 */
#include "backup/backup_upload.hpp"

#include "common/json_io.hpp"
#include "common/multipart.hpp"
#include "workspace/environment.hpp"

namespace vt::server::backup {
namespace {

constexpr double kUploadTimeout = 300;  // seconds for one file

Sent outcome_of(long status, const Json& answer) {
  if (status >= 200 && status < 300) return Sent::stored;
  // The object check comes first because value() throws on other JSON types. A 409 with another
  // error falls through to refused.
  if (status == 409 && answer.is_object() && answer.value("error", Json()) == "duplicate_content")
    return Sent::already_held;
  if (status == 401) return Sent::signed_out;
  if (status == 507) return Sent::storage_full;
  return Sent::refused;
}

}  // namespace

UploadAnswer upload_file(const std::string& key, const std::string& relative_path,
                         const fs::path& file, bool publish) {
  multipart::Fields fields = {{"key", key}, {"path", relative_path}};
  if (publish) fields.emplace_back("publish", "1");
  const http::Response response =
      multipart::post_file(env().remote + "/qvl/public/desktop/backup", fields,
                           file.filename().string(), file, kUploadTimeout);
  Json answer = json_io::parse(response.body).value_or(Json::object());
  // A braced list is evaluated left to right, so the outcome is read before the answer is moved.
  return {outcome_of(response.status, answer), response.status, std::move(answer)};
}

}  // namespace vt::server::backup
