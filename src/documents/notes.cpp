/*
 * Saves notes as text files in the My folder. note_save cleans the wanted name, then either
 * overwrites the note its id stands for, renaming it if asked, or writes a new file into Notes
 * under a free name. Ids are made from paths, so a rename changes the id; the answer carries the
 * new one, and add_scanned_path makes it resolve before the next walk. An exception while writing
 * becomes a 500 answer, whereas a request that is not a JSON object throws.
 */
#include "documents/notes.hpp"

#include <stdexcept>

#include "common/atomic_write.hpp"
#include "common/json_io.hpp"
#include "common/log.hpp"
#include "common/paths.hpp"
#include "common/text.hpp"
#include "common/utf8.hpp"
#include "documents/document_scan.hpp"
#include "formats/text_decoding.hpp"
#include "workspace/environment.hpp"
#include "workspace/my_folder.hpp"
#include "workspace/name_claim.hpp"
#include "workspace/scan_cache.hpp"

namespace vt::server::notes {
namespace {

constexpr std::size_t kMaxNameChars = 120;
constexpr std::string_view kRefusedCharacters = "<>:\"/\\|?*";
constexpr const char* kDefaultStem = "Untitled note";

// CON, PRN, AUX, NUL, and COM or LPT followed by one digit, in any case.
bool is_reserved_name(const std::string& name) {
  const std::string upper = text::ascii_upper(name);
  if (upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL") return true;
  // The length must be exactly four: COM1 is reserved, COM and COM10 are not.
  return upper.size() == 4 && (upper.rfind("COM", 0) == 0 || upper.rfind("LPT", 0) == 0) &&
         upper[3] >= '0' && upper[3] <= '9';
}

bool is_editable_extension(const fs::path& path) {
  const std::string ext = text::ascii_lower(path.extension().string());
  return ext == ".md" || ext == ".txt";
}

Answer save_failed(const std::exception& error) {
  log::line("note", std::string("save failed ") + error.what());
  return Answer::of(500, Json{{"error", "save_failed"}, {"message", "Could not save."}});
}

// "Untitled note.md", "Untitled note 2.md", "Untitled note 3.md", ...
name_claim::NameSequence note_names(std::string stem) {
  // The closure owns its stem, because it is used after this call has returned.
  return [stem = std::move(stem)](int n) {
    return n <= 1 ? stem + ".md" : stem + " " + std::to_string(n) + ".md";
  };
}

struct Saved {
  std::string path;  // as a walk would find it
  std::string id;
};

Saved save_existing(const std::string& id, const fs::path& real, const std::string& name,
                    const std::string& text) {
  // The path the scan found (a link to a note stays a link); the content goes to its file.
  const auto scanned = scan();
  const auto found = scanned->paths.find(id);
  // The scan may have been replaced since the id was resolved; if the id is gone from it, the real
  // path stands in.
  const fs::path walked = found != scanned->paths.end() ? fs::path(found->second) : real;
  // The text is written before the rename is tried, so a refused rename does not cost the user the
  // edit.
  write_file_atomic(real, text);
  if (!name.empty()) {
    const fs::path renamed = walked.parent_path() / (name + walked.extension().string());
    // A name that another file holds leaves the note under its old name.
    if (renamed != walked && name_claim::move_if_free(walked, renamed))
      return {renamed.string(), doc_id(renamed.string())};
  }
  return {walked.string(), doc_id(walked.string())};
}

Saved save_new(const std::string& name, const std::string& text) {
  const fs::path folder = real_my_folder() / "Notes";
  fs::create_directories(folder);
  const fs::path path =
      name_claim::write_to_free_name(folder, note_names(name.empty() ? kDefaultStem : name), text);
  return {path.string(), doc_id(path.string())};
}

}  // namespace

std::string clean_note_name(std::string_view raw) {
  std::string name;
  for (char c : raw) {
    // Where char is signed, the bytes of non-ASCII characters are negative and would be dropped as
    // control characters without this cast.
    if (static_cast<unsigned char>(c) < 0x20) continue;
    if (kRefusedCharacters.find(c) != std::string_view::npos) continue;
    name += c;
  }
  name = text::trim(name, text::Space::unicode_and_separators);
  // Trimming again after each dot uncovers the next one: ". .plan" becomes ".plan" and then
  // "plan".
  while (!name.empty() && name.front() == '.')
    name = text::trim(std::string_view(name).substr(1), text::Space::unicode_and_separators);
  while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
  // The limit counts characters and not bytes, so the text is made valid UTF-8 before it is cut.
  name = utf8::first_chars(utf8::repair(name), kMaxNameChars);
  if (is_reserved_name(name)) name = "Note " + name;
  return name;
}

Answer note_save(const Json& request) {
  if (!request.is_object()) throw std::invalid_argument("the note request is not a JSON object");
  const auto text = request.find("text");
  if (text == request.end() || !text->is_string())
    return Answer::of(400, Json{{"error", "bad_text"}});
  const std::string name = clean_note_name(json_io::text_member(request, "name"));
  const std::string id =
      text::trim(json_io::text_member(request, "id"), text::Space::unicode_and_separators);
  const auto done = request.find("done");
  const bool finished = done != request.end() && done->is_boolean() && done->get<bool>();

  std::optional<fs::path> existing;
  if (!id.empty()) {
    // An id that does not resolve ends in a 404 and does not turn into a new note.
    existing = local_path(id);
    if (!existing) return Answer::of(404, Json{{"error", "not_found"}});
    // The real path decides, so a link in the My folder that leads into a linked folder is
    // read-only here.
    if (!paths::is_within(real_my_folder(), *existing) || !is_editable_extension(*existing))
      return Answer::of(403, Json{{"error", "read_only"},
                                  {"message", "This file can't be edited here."}});
  }
  Saved saved;
  try {
    saved = existing ? save_existing(id, *existing, name, text->get_ref<const std::string&>())
                     : save_new(name, text->get_ref<const std::string&>());
  } catch (const std::exception& error) {
    return save_failed(error);
  }
  // The page opens the note by this id at once, before any new walk.
  add_scanned_path(saved.id, saved.path);
  // Saves of a known note that is still being edited keep the cached scan, so they do not each
  // force a walk. A new note or a finished one drops it, and the next listing then shows the
  // current name and size.
  if (finished || !existing) shared::reset_scan_cache();
  return Answer::of(200, Json{{"ok", true}, {"id", saved.id}});
}

Result post_note(Request& request, Responder&) {
  const auto body = json_io::parse(request.body());
  if (!body || !body->is_object())
    throw std::invalid_argument("the note request is not a JSON object");
  return note_save(*body);
}

}  // namespace vt::server::notes
