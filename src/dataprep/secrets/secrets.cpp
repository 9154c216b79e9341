#include "dataprep/secrets/secrets.hpp"

#include <array>
#include <mutex>
#include <vector>

#include "common/atomic_write.hpp"
#include "common/json_io.hpp"
#include "common/log.hpp"
#include "common/text.hpp"
#include "common/url.hpp"
#include "common/utf8.hpp"
#include "dataprep/engine/sql_build.hpp"
#include "dataprep/store/store_files.hpp"
#include "dataprep/store/store_folder.hpp"

namespace vt::dataprep {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kMarker = "__chunks__:";
constexpr std::array<std::string_view, 3> kReserved = {"anthropic_key", "account_key", "google_key"};

// One lock for every operation: pieces of one name are never interleaved by two writers, a
// reader never sees half of a change, and the fallback file's read-change-write loses nothing.
std::mutex& secrets_mutex() {
  static std::mutex mutex;
  return mutex;
}

std::shared_ptr<SecretBackend>& chosen_backend() {
  static std::shared_ptr<SecretBackend> backend;
  return backend;
}

std::shared_ptr<SecretBackend> backend() {
  auto& chosen = chosen_backend();
  if (!chosen) chosen = libsecret_backend();
  return chosen;
}

bool usable(SecretBackend& store) {
  if (!store.usable()) return false;
  const std::string name = text::ascii_lower(store.name());
  return name.find("fail") == std::string::npos && name.find("null") == std::string::npos;
}

std::string piece_key(const std::string& name, std::size_t i) { return name + "#" + std::to_string(i); }

// The text cut into pieces of kSecretPieceChars characters (UTF-8 sequences kept whole); the
// empty text is one empty piece.
std::vector<std::string> pieces_of(const std::string& text) {
  const auto views = utf8::split_chars(text, kSecretPieceChars);
  if (views.empty()) return {""};
  return {views.begin(), views.end()};
}

// The piece count of a marker entry, or nothing when the entry is a plain value. Throws
// SecretBackendError for a count that is no number or too large to come from set_secret.
std::optional<std::size_t> marker_count(const std::string& entry) {
  if (entry.rfind(kMarker, 0) != 0) return std::nullopt;
  std::string_view count(entry);
  count.remove_prefix(kMarker.size());
  while (!count.empty() && (count.front() == ' ' || count.front() == '\t')) count.remove_prefix(1);
  while (!count.empty() && (count.back() == ' ' || count.back() == '\t' || count.back() == '\n')) count.remove_suffix(1);
  bool negative = false;
  if (!count.empty() && (count.front() == '+' || count.front() == '-')) {
    negative = count.front() == '-';
    count.remove_prefix(1);
  }
  if (count.empty() || count.size() > 9) throw SecretBackendError("bad marker");
  std::size_t n = 0;
  for (char c : count) {
    if (c < '0' || c > '9') throw SecretBackendError("bad marker");
    n = n * 10 + static_cast<std::size_t>(c - '0');
  }
  if (negative) return 0;
  if (n > kMaxSecretPieces) throw SecretBackendError("marker names too many pieces");
  return n;
}

// Removes pieces from `first` on until one is missing. Failures end it quietly.
void remove_pieces_from(SecretBackend& store, const std::string& name, std::size_t first) {
  try {
    for (std::size_t i = first; i <= kMaxSecretPieces; ++i) {
      if (!store.remove(piece_key(name, i))) break;
    }
  } catch (const SecretBackendError&) {
  }
}

// Removes the entry under `name` and all its pieces, as far as the store lets it.
void remove_everything(SecretBackend& store, const std::string& name) {
  try {
    store.remove(name);
  } catch (const SecretBackendError&) {
  }
  remove_pieces_from(store, name, 0);
}

// --- the fallback file (callers hold secrets_mutex) ---

// The file's map for a writer; nothing when there is no file. Throws SecretFileError when it
// exists but is not a readable JSON object.
std::optional<Json> read_file_strict() { return read_for_writing(secrets_file(), StoreShape::object); }

// For readers: a damaged file reads as empty and is left alone, repair asked or not.
Json read_file_lenient() {
  auto secrets = read_json_file(secrets_file());
  return secrets && secrets->is_object() ? *secrets : Json::object();
}

void write_file(const Json& secrets) {
  store_folder();
  // Created owner-only from the start; a file whose mode cannot be set is never renamed over
  // the target.
  write_file_atomic(secrets_file(), json_io::encode_answer(secrets), 0600, ExistingMode::narrow);
}

void file_set(const std::string& name, const std::string& value) {
  Json secrets = read_file_strict().value_or(Json::object());
  secrets[name] = value;
  write_file(secrets);
}

// Removes the name from the file when it holds it. A file that cannot be read is left alone.
void file_remove(const std::string& name) {
  std::optional<Json> secrets;
  try {
    secrets = read_file_strict();
  } catch (const SecretFileError& error) {
    log::line("dataprep", error.what());
    return;
  }
  if (!secrets || !secrets->contains(name)) return;
  secrets->erase(name);
  write_file(*secrets);
}

// Writes the value into the credential store: the pieces first and the marker last, so that
// no reader ever finds a marker whose pieces are not all written. Throws SecretBackendError.
void store_write(SecretBackend& store, const std::string& name, const std::string& text) {
  const auto pieces = pieces_of(text);
  if (pieces.size() > kMaxSecretPieces) throw SecretBackendError("value too long for the credential store");
  if (pieces.size() == 1) {
    store.write(name, text);
    remove_pieces_from(store, name, 0);
    return;
  }
  for (std::size_t i = 0; i < pieces.size(); ++i) store.write(piece_key(name, i), pieces[i]);
  store.write(name, std::string(kMarker) + std::to_string(pieces.size()));
  // Pieces of an earlier, longer value are never read again; they are removed.
  remove_pieces_from(store, name, pieces.size());
}

std::string store_read(SecretBackend& store, const std::string& name, const std::string& entry) {
  const auto count = marker_count(entry);
  if (!count) return entry;
  std::string value;
  for (std::size_t i = 0; i < *count; ++i) value += store.read(piece_key(name, i)).value_or("");
  return value;
}

}  // namespace

bool is_reserved_secret_name(std::string_view name) {
  for (auto reserved : kReserved)
    if (reserved == name) return true;
  return false;
}

void use_secret_backend(std::shared_ptr<SecretBackend> chosen) {
  std::lock_guard lock(secrets_mutex());
  chosen_backend() = std::move(chosen);
}

std::string backend_name() {
  std::lock_guard lock(secrets_mutex());
  auto store = backend();
  return usable(*store) ? store->name() : "file";
}

void set_secret(const std::string& name, const Json& value) {
  if (is_reserved_secret_name(name)) throw ReservedSecretName("The name " + name + " is reserved.");
  const std::string text = text_form(value);
  std::lock_guard lock(secrets_mutex());
  auto store = backend();
  if (usable(*store)) {
    try {
      store_write(*store, name, text);
    } catch (const SecretBackendError&) {
      // Whatever the store still holds under the name (an older value, pieces of this one)
      // would be read before the file: it goes.
      remove_everything(*store, name);
      file_set(name, text);
      return;
    }
    // The store now holds the value: an older copy in the file would only linger there.
    try {
      file_remove(name);
    } catch (const std::exception& error) {
      log::line("dataprep", std::string("could not clean the secret file: ") + error.what());
    }
    return;
  }
  file_set(name, text);
}

std::optional<std::string> get_secret(const std::string& name) {
  if (is_reserved_secret_name(name)) return std::nullopt;
  std::lock_guard lock(secrets_mutex());
  auto store = backend();
  if (usable(*store)) {
    try {
      if (auto entry = store->read(name)) return store_read(*store, name, *entry);
    } catch (const SecretBackendError&) {
    }
  }
  const Json secrets = read_file_lenient();
  const auto it = secrets.find(name);
  if (it == secrets.end()) return std::nullopt;
  return text_form(*it);
}

void delete_secret(const std::string& name) {
  if (is_reserved_secret_name(name)) return;
  std::lock_guard lock(secrets_mutex());
  auto store = backend();
  if (usable(*store)) {
    try {
      const auto entry = store->read(name);
      std::size_t count = 0;
      if (entry) {
        try {
          count = marker_count(*entry).value_or(0);
        } catch (const SecretBackendError&) {
        }
      }
      for (std::size_t i = 0; i < count; ++i) store->remove(piece_key(name, i));
      remove_pieces_from(*store, name, count);
      if (entry) store->remove(name);
    } catch (const SecretBackendError&) {
    }
  }
  file_remove(name);
}

Json resolve(const Json& value) {
  if (!value.is_string()) return value;
  const std::string& text = value.get_ref<const std::string&>();
  if (text.rfind("secret:", 0) != 0) return value;
  return get_secret(text.substr(7)).value_or("");
}

namespace {

bool name_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

}  // namespace

std::string replace_url_references(const std::string& text,
                                   const std::function<std::string(const std::string& name)>& replace) {
  constexpr std::string_view kTag = ":secret:";
  std::string out;
  std::size_t pos = 0;
  while (true) {
    const auto found = text.find(kTag, pos);
    if (found == std::string::npos) break;
    std::size_t end = found + kTag.size();
    while (end < text.size() && name_char(text[end])) ++end;
    if (end == found + kTag.size() || end >= text.size() || text[end] != '@') {
      out.append(text, pos, found + 1 - pos);
      pos = found + 1;
      continue;
    }
    out.append(text, pos, found - pos);
    out += replace(text.substr(found + kTag.size(), end - found - kTag.size()));
    pos = end + 1;
  }
  out.append(text, pos, std::string::npos);
  return out;
}

namespace {

// Every ":secret:<name>@" becomes ":" + the stored password percent-encoded + "@".
std::string fill_url_passwords(const std::string& text) {
  return replace_url_references(text, [](const std::string& name) {
    std::string filled(1, ':');
    filled += url::percent_encode(get_secret(name).value_or(""), "");
    filled += '@';
    return filled;
  });
}

}  // namespace

Json resolve_in(const Json& settings) {
  Json copy = settings;
  resolve_in_place(copy);
  return copy;
}

void resolve_in_place(Json& settings) {
  if (settings.is_object() || settings.is_array()) {
    for (auto& value : settings) resolve_in_place(value);
    return;
  }
  if (!settings.is_string()) return;
  const std::string& text = settings.get_ref<const std::string&>();
  if (text.rfind("secret:", 0) == 0) {
    settings = resolve(settings);
  } else if (text.find(":secret:") != std::string::npos) {
    settings = fill_url_passwords(text);
  }
}

}  // namespace vt::dataprep
