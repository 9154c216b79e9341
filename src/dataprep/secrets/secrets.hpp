#pragma once
// Data-prep secrets: passwords, tokens and keys of flows and connections, kept in the
// credential store when one is usable and otherwise in the owner-only fallback file
// `.dataprep/secrets.json`; flows and connections hold references ("secret:<name>", or
// ":secret:<name>@" for the password of a URL) that are filled in only to run.
//
// Every operation is safe from any thread. Credential-store failures never reach the caller:
// storing falls back to the file, reading falls back to the file. The server's own three
// names are refused everywhere.
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "common/json.hpp"
#include "dataprep/secrets/secret_backend.hpp"
#include "dataprep/store/store_files.hpp"

namespace vt::dataprep {

// set_secret was given one of the server's own names.
class ReservedSecretName : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// The fallback file exists but cannot be read or is not a JSON object: it is never replaced,
// unless a repair was asked (RepairDamagedFiles).
using SecretFileError = StoreFileError;

// A value longer than this many characters is stored as a marker and pieces.
inline constexpr std::size_t kSecretPieceChars = 2000;
// A marker naming more pieces than this is not read (it cannot come from set_secret).
inline constexpr std::size_t kMaxSecretPieces = 1000;

// `anthropic_key`, `account_key`, `google_key`.
bool is_reserved_secret_name(std::string_view name);

// Chooses the credential store for this process (tests); nothing goes back to the Secret
// Service.
void use_secret_backend(std::shared_ptr<SecretBackend> backend);

// "file" when no credential store is usable, else the store's name.
std::string backend_name();

// Stores the value's text (null: the empty text) under `name`. Throws ReservedSecretName, and
// SecretFileError when the value must go to a fallback file that cannot be read.
void set_secret(const std::string& name, const Json& value);
// The stored value, or nothing.
std::optional<std::string> get_secret(const std::string& name);
// Removes the name from the credential store and the fallback file.
void delete_secret(const std::string& name);

// A whole-value reference filled in (the empty text when nothing is stored); anything else
// unchanged.
Json resolve(const Json& value);
// A copy of `settings` with every reference at any depth filled in; URL passwords
// percent-encoded.
Json resolve_in(const Json& settings);
// The same filling in done to `settings` itself, so that large settings (inline rows) are
// never held twice.
void resolve_in_place(Json& settings);

// The text with every URL password reference (":secret:" + name + "@", the name one or more
// letters, digits, "_" or "-") replaced, in order, by what `replace` gives for its name; the
// rest of the text unchanged. The one reading of that form: filling references in and keeping
// them to their owner both go through it, so they can never disagree on what is a reference.
std::string replace_url_references(const std::string& text,
                                   const std::function<std::string(const std::string& name)>& replace);

}  // namespace vt::dataprep
