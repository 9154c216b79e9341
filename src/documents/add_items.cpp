/*
 * Turns four kinds of POST request into changes on disk or in the settings. The post_ handlers
 * take the request apart and hand over to add, make_folder, upload and add_samples, which also
 * work without an HTTP request. The work is done first and after_writing comes last, so that the
 * next scan sees the change. Bad JSON and bad names are refused before anything is written.
 */
#include "documents/add_items.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <vector>

#include "common/json_io.hpp"
#include "common/paths.hpp"
#include "common/text.hpp"
#include "common/url.hpp"
#include "common/utf8.hpp"
#include "documents/browse.hpp"
#include "documents/folders_routes.hpp"
#include "formats/text_decoding.hpp"
#include "workspace/backup_wake.hpp"
#include "workspace/environment.hpp"
#include "workspace/my_folder.hpp"
#include "workspace/name_claim.hpp"
#include "workspace/scan_cache.hpp"
#include "workspace/settings.hpp"
#include "http/request_body.hpp"

namespace vt::server::add_items {
namespace {

namespace fs = std::filesystem;

Answer bad_name() { return Answer::of(400, Json{{"error", "bad_name"}}); }
Answer bad_json() { return Answer::of(400, Json{{"error", "bad_json"}}); }

// Things found at the paths of an add request: files to copy and folders to link, in order.
struct Found {
  std::vector<fs::path> files;
  std::vector<fs::path> folders;
};

// Entries that are not strings, lie outside the home directory or fail stat are skipped without an
// error, so a request with no usable path still ends in ok with added 0.
Found find_paths(const Json& request) {
  Found found;
  const auto paths = request.find("paths");
  if (paths == request.end() || !paths->is_array()) return found;
  for (const auto& item : *paths) {
    if (!item.is_string()) continue;
    // in_home gives back the real path, so a link is judged and copied as its target, under the
    // target's file name.
    const auto real = browse::in_home(item.get<std::string>());
    struct stat st {};
    if (!real || ::stat(real->c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode))
      found.folders.push_back(*real);
    else if (S_ISREG(st.st_mode))  // sockets and pipes hold nothing to copy
      found.files.push_back(*real);
  }
  return found;
}

// Has to run after the change: a scan that ran between an early reset and the write would be
// cached without the new file.
void after_writing(bool wake_backup) {
  shared::reset_scan_cache();
  if (wake_backup) shared::backup_wake().set();
}

}  // namespace

std::string upload_name(std::string_view header) {
  // Decoding comes before the cut so that an encoded slash counts as one: "..%2Fdocs%2F a.txt."
  // becomes "../docs/ a.txt.", then " a.txt." and at last "a.txt". A bare ".." is trimmed to
  // nothing.
  std::string name = utf8::repair(url::percent_decode(header));
  const auto cut = name.find_last_of("/\\");
  if (cut != std::string::npos) name = name.substr(cut + 1);
  name = std::string(text::trim_chars(name, " ."));
  return text::has_control_chars(name) ? "" : name;
}

bool is_usable_folder_name(const std::string& name) {
  // The empty test has to stay first, since front() needs at least one character.
  return !name.empty() && name.front() != '.' && name.find_first_of("/\\") == std::string::npos &&
         !text::has_control_chars(name);
}

Answer add(const Json& request) {
  const Found found = find_paths(request);
  std::size_t added = 0;
  if (!found.files.empty()) {
    const fs::path my = made_my_folder();
    for (const auto& file : found.files) {
      name_claim::copy_to_free_name(
          file, my, name_claim::numbered_before_extension(file.filename().string()));
      ++added;
    }
  }
  // The links go in one settings change after the copies; the file is saved even when none
  // is new.
  update_config([&](Json& cfg) {
    for (const auto& folder : found.folders) {
      // Asked of the settings as they grow in this loop, so a folder given twice in one request is
      // linked and counted once.
      if (folders_routes::is_linked(cfg, folder)) continue;
      folders_routes::append_link(cfg, folder);
      ++added;
    }
  });
  after_writing(true);
  return Answer::of(200, Json{{"ok", true}, {"added", added}});
}

Answer make_folder(const Json& request) {
  const auto field = request.find("name");
  // A missing name or one that is not a string becomes empty text, which the check below refuses.
  const std::string name =
      field != request.end() && field->is_string()
          ? text::trim(field->get<std::string>(), text::Space::unicode_and_separators)
          : "";
  if (!is_usable_folder_name(name)) return bad_name();
  fs::create_directory(made_my_folder() / name);  // an existing folder is fine; a file is not
  after_writing(true);
  return Answer::of(200, Json{{"ok", true}});
}

Answer upload(std::string_view filename_header, const name_claim::ContentProducer& body) {
  const std::string name = upload_name(filename_header);
  if (name.empty()) return bad_name();
  // The stored name may differ from the one asked for: when "a.txt" is taken the file becomes "a
  // (2).txt", and the answer carries that name.
  const fs::path stored = name_claim::write_to_free_name(
      made_my_folder(), name_claim::numbered_before_extension(name), body);
  after_writing(true);
  return Answer::of(200, Json{{"ok", true}, {"name", stored.filename().string()}});
}

// Wraps bytes already in memory as a producer that writes once, so both forms share one path.
Answer upload(std::string_view filename_header, std::string_view body) {
  return upload(filename_header, [body](const auto& write) { write(body); });
}

Answer add_samples() {
  const fs::path folder = made_my_folder() / kSampleFolder;
  fs::create_directories(folder);
  std::vector<fs::path> sources;
  std::error_code ec;
  // A samples folder that cannot be opened, or an error while stepping through it, ends the loop
  // without an exception; the files found so far are still copied.
  for (fs::directory_iterator it(env().samples, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file()) sources.push_back(it->path());
  // Directory order is unspecified; sorting makes the copies go in the same order every time.
  std::sort(sources.begin(), sources.end());
  std::size_t added = 0;
  // Only copies really made are counted, so a second call with nothing missing answers added 0.
  for (const auto& source : sources)
    if (name_claim::copy_if_free(source, folder / source.filename())) ++added;
  after_writing(false);
  return Answer::of(200, Json{{"ok", true}, {"added", added}, {"folder", kSampleFolder}});
}

Result post_add(Request& request, Responder&) {
  const auto body = json_body_object(request);
  return body ? add(*body) : bad_json();
}

Result post_mkdir(Request& request, Responder&) {
  const auto body = json_body_object(request);
  return body ? make_folder(*body) : bad_json();
}

Result post_upload(Request& request, Responder&) {
  // The body goes straight into the file that claims its name, never held whole.
  return upload(request.header("X-Filename").value_or(""),
                [&request](const auto& write) { request.stream_body(write); });
}

Result post_sample(Request&, Responder&) { return add_samples(); }

}  // namespace vt::server::add_items
