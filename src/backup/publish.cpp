/*
 * Turns a request to publish a folder into two steps: uploading the folder's due files, then
 * asking the vendor service for the page operation. The folder name is first resolved to a real
 * path inside the My folder, and that relative path drives the upload, the backup selection and
 * the cloud folder name alike. An optional Answer carries failure between the steps: empty means
 * go on, anything else is returned to the page at once. Looking up and deleting pages use the same
 * remote call without an upload.
 */
#include "backup/publish.hpp"

#include "account/account.hpp"
#include "account/vendor_client.hpp"
#include "backup/backup_selection.hpp"
#include "backup/backup_state.hpp"
#include "backup/backup_upload.hpp"
#include "common/json_io.hpp"
#include "http/request_body.hpp"
#include "backup/vendor_answers.hpp"
#include "common/http_client.hpp"
#include "common/paths.hpp"
#include "common/text.hpp"
#include "common/url.hpp"
#include "workspace/environment.hpp"
#include "workspace/my_folder.hpp"

namespace vt::server::backup {
namespace {

constexpr double kPageTimeout = 60;  // seconds for one page operation

Answer not_found() {
  return Answer::of(404, {{"error", "not_found"}, {"message", "That folder is not in My Veltrada."}});
}

// "" gives "Desktop backup" and "Reports" gives "Desktop backup/Reports".
std::string cloud_folder(const std::string& relative_folder) {
  return relative_folder.empty() ? kPublishRoot : std::string(kPublishRoot) + "/" + relative_folder;
}

// Only a link that begins with "/" gets the service's address in front; a full address, a missing
// link or a value that is not text stays as it is.
void absolutise_link(Json& object, const std::string& remote) {
  if (!object.is_object()) return;
  auto link = object.find("link");
  if (link != object.end() && link->is_string() && link->get_ref<const std::string&>().starts_with("/"))
    *link = remote + link->get<std::string>();
}

// Keeps the published folder current from now on: its entry joins the backup selection, unless
// a file directly inside it is already covered.
void keep_folder_backed_up(const std::string& relative_folder, const fs::path& folder) {
  const std::string prefix = relative_folder.empty() ? "" : relative_folder + "/";
  // The check and the addition run inside one change of the selection, so no other change can come
  // between them.
  change_selection([&](std::vector<std::string>& paths) {
    std::error_code ec;
    for (const auto& item : fs::directory_iterator(folder, ec)) {
      const std::string name = item.path().filename().string();
      if (!name.starts_with(".") && item.is_regular_file(ec) && backup_wanted(prefix + name, paths))
        return;
    }
    // An empty or unreadable folder also gets here, since the loop then finds nothing covered. For
    // the My folder itself the entry is "", which covers everything.
    paths.push_back(prefix);
  });
}

}  // namespace

std::string folder_name(const std::string& given) {
  return std::string(text::trim_chars(text::trim_view(given), "/"));
}

std::optional<std::string> resolved_folder(const std::string& name) {
  const fs::path root = real_my_folder();
  // relative_path() drops a leading "/", since joining an absolute path would replace the root.
  // Links and ".." are resolved before the containment test, so a name that leads outside the root
  // is refused.
  const fs::path real = paths::real_path(root / fs::path(name).relative_path());
  std::error_code ec;
  if (!paths::is_within(root, real) || !fs::is_directory(real, ec)) return std::nullopt;
  const std::string relative = real.lexically_relative(root).generic_string();
  // Equal paths compare as ".", while the rest of the backup writes the My folder as "".
  return relative == "." ? "" : relative;
}

std::optional<Answer> publish_upload(const std::string& relative_folder) {
  const std::string key = account::account_key();
  if (key.empty()) return signed_out_answer();
  const fs::path root = real_my_folder();
  const fs::path folder = relative_folder.empty() ? root : root / relative_folder;

  // Read once before the walk, so every file is compared with the same recorded state.
  const SentFiles recorded = load_backup_state();
  SentFiles sent_now;
  std::optional<Answer> failure;
  walk_files(root, folder, [&](const std::string& rel, const fs::path& file, const Signature& signature) {
    // The walk cannot be stopped from inside, so after the first failure the remaining files are
    // still visited but not sent.
    if (failure) return;
    if (!is_due(recorded, rel, signature)) return;
    try {
      const UploadAnswer answer = upload_file(key, rel, file, true);
      // Content the account already holds counts as sent, so the file is not due again until its
      // time or size changes.
      if (answer.outcome == Sent::stored || answer.outcome == Sent::already_held) {
        sent_now[rel] = signature;
        return;
      }
      const Json& a = answer.answer;
      auto text_or = [&](const char* name, const std::string& fallback) {
        auto it = a.find(name);
        return it != a.end() && it->is_string() ? it->get<std::string>() : fallback;
      };
      // The service's status is passed on, with its own error and message where they are texts and
      // the fallbacks otherwise.
      failure = Answer::of(static_cast<int>(answer.status),
                           {{"error", text_or("error", "upload_failed")},
                            {"message", text_or("message", "Could not copy " +
                                                               file.filename().string() +
                                                               " to your cloud.")}});
    } catch (const http::NetworkError&) {
      failure = Answer::of(502, offline_answer());
    } catch (const std::system_error&) {
      // vanished or unreadable since the walk saw it: nothing to copy
    }
  });
  // Recorded before the failure is returned, so a retry does not send again the files that did go
  // out.
  record_sent(sent_now);
  if (failure) return failure;
  if (account::account_status().value("signed_in", false))
    keep_folder_backed_up(relative_folder, folder);
  return std::nullopt;
}

Answer publish_remote(const std::string& op, Json fields) {
  const std::string key = account::account_key();
  if (key.empty()) return signed_out_answer();
  // Set after the caller's fields, so members of the same names are overwritten.
  fields["key"] = key;
  fields["op"] = op;
  try {
    vendor::RemoteAnswer answer = vendor::remote_json("/qvl/public/desktop/mypages", fields, kPageTimeout);
    // A JSON answer that is not an object is replaced by the offline body but keeps the service's
    // status.
    Json body = answer.body.is_object() ? std::move(answer.body) : offline_answer();
    absolutise_link(body, env().remote);
    if (auto page = body.find("page"); page != body.end()) absolutise_link(*page, env().remote);
    return Answer::of(static_cast<int>(answer.status), std::move(body));
  } catch (const http::NetworkError&) {
    return Answer::of(502, offline_answer());
  } catch (const vendor::BadAnswer&) {
    // Status 200 with an error in the body: a caller must look at the error member, not at the
    // status alone.
    return Answer::of(200, offline_answer());
  }
}

Result post_publish_folder(Request& request, Responder&) {
  const Json body = body_object(request);
  const auto given = body.find("folder");
  const std::string name =
      folder_name(given != body.end() && given->is_string() ? given->get<std::string>() : "");
  if (name.empty())
    return Answer::of(400, {{"error", "invalid"}, {"message", "Pick a folder first."}});
  if (account::account_key().empty()) return signed_out_answer();
  // What is published and kept backed up is the folder the name resolves to, so that
  // "Reports/./x/.." is the page of Reports.
  const auto relative = resolved_folder(name);
  if (!relative) return not_found();
  // A failed upload ends the request here, so no page is made or updated for files that did not
  // arrive.
  if (auto failure = publish_upload(*relative)) return failure;
  auto member = [&](const char* key) { return body.contains(key) ? body[key] : Json(); };
  // A missing or null list goes out as an empty one; any other value is passed on unchanged.
  const Json emails = body.contains("allowed_emails") && !body["allowed_emails"].is_null()
                          ? body["allowed_emails"]
                          : Json::array();
  return publish_remote("publish", {{"folder", cloud_folder(*relative)},
                                    {"name", member("name")},
                                    {"visibility", member("visibility")},
                                    {"allowed_emails", emails}});
}

Result get_pages_for_folder(Request& request, Responder&) {
  // Being signed out is a normal answer here, not a 401: the folder simply has no page.
  if (account::account_key().empty())
    return Answer::of(200, {{"page", nullptr}, {"can_invite", false}});
  const std::string name = folder_name(url::query_value(request.query, "folder").value_or(""));
  const auto relative = resolved_folder(name);
  // A folder that no longer resolves is asked for by its given name, so the page of a deleted
  // folder can still be looked up.
  return publish_remote("for-folder", {{"folder", cloud_folder(relative.value_or(name))}});
}

Result delete_page(Request& request, Responder&) {
  // Relies on the route's prefix match; substr throws when the path is shorter than the prefix.
  const std::string raw = request.path.substr(std::string("/qvl/mypages/").size());
  if (raw.empty() || raw.find('/') != std::string::npos)
    return Answer::of(404, {{"error", "not_found"}});
  const std::string slug = url::percent_decode(raw);
  return publish_remote("delete", {{"slug", slug}});
}

}  // namespace vt::server::backup
