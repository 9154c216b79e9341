/*
 * Checks the secrets handed to a set-up call and then keeps their values out of the built
 * activities. The first operation turns the argument into a list of name and value pairs; the
 * second indexes that list by value and walks each activity's settings, rewriting texts in place.
 * References already written there are checked against the given names first and the store second.
 * A violation throws, and the activities may then be partly rewritten, so the caller should drop
 * them.
 */
#include "dataprep/setup/setup_secrets.hpp"

#include <map>

#include "common/text.hpp"
#include "dataprep/engine/sql_build.hpp"
#include "dataprep/ops/statement_reading.hpp"
#include "dataprep/secrets/secret_scope.hpp"
#include "dataprep/secrets/secret_stash.hpp"
#include "dataprep/secrets/secrets.hpp"
#include "dataprep/setup/setup_error.hpp"

namespace vt::dataprep {
namespace {

constexpr std::string_view kReference = "secret:";

// Accepts 1 to 60 ASCII letters, digits, underscores or hyphens; the ranges are spelled out so
// that the locale plays no part.
bool valid_name(const std::string& name) {
  if (name.empty() || name.size() > 60) return false;
  for (const char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

// Holds references to the caller's list and lookup, so it must not outlive the call that made it.
// `step` serves the error messages alone.
struct Swapper {
  std::map<std::string, std::string> name_of;  // value -> name
  const SetupSecrets& given;
  const SecretStored& stored;
  std::size_t step = 0;

  // The given list is searched as well as the store because the secrets of this call are checked
  // before they are stored.
  bool known(const std::string& name) const {
    for (const auto& [n, value] : given)
      if (n == name) return true;
    return stored(name);
  }

  void check_reference(const std::string& reference) const {
    // The text must start with the prefix, as both callers make sure: "secret:api" leaves "api".
    const std::string name = reference.substr(kReference.size());
    if (!known(name)) throw SetupError("No secret named '" + name + "' is stored. Pass it in secrets.");
  }

  // The message names the secret but not its value. Values must not be empty, since an empty one
  // would be found in every text; read_setup_secrets refuses those.
  void refuse_inside(const std::string& text, const std::string& where) const {
    for (const auto& [value, name] : name_of) {
      if (text.find(value) == std::string::npos) continue;
      throw SetupError("Step " + std::to_string(step) + ": the value of secret '" + name +
                       "' stands inside a longer text (" + where +
                       "). Give it as a whole value, for example auth {\"kind\": \"bearer\", \"token\": \"secret:" +
                       name + "\"}, so that it is not saved in the flow file.");
    }
  }

  void swap_text(Json& value, const std::string& where) const {
    const std::string text = value.get<std::string>();
    // The whole-value match comes first, so a secret that is itself a URL or starts with the
    // prefix is still replaced as a whole.
    if (const auto it = name_of.find(text); it != name_of.end()) {
      value = std::string(kReference) + it->second;
      return;
    }
    if (text.rfind(kReference, 0) == 0) {
      check_reference(text);
      return;
    }
    std::string swapped = text;
    if (text.find("://") != std::string::npos) {
      if (const auto password = find_url_password(text)) {
        const std::string part = text.substr(password->start, password->length);
        if (const auto it = name_of.find(part); it != name_of.end()) {
          swapped = text.substr(0, password->start) + std::string(kReference) + it->second +
                    text.substr(password->start + password->length);
        } else if (part.rfind(kReference, 0) == 0) {
          check_reference(part);
        }
        // What is left to look at is the URL without its password part.
        const std::size_t length = swapped.size() - text.size() + password->length;
        // The password part has its new length here: "pw1" to "secret:db" grows the text by 6, and
        // 6 + 3 gives 9. It is cut out because the reference could itself contain a given value,
        // for example when name and value are both "db".
        refuse_inside(swapped.substr(0, password->start) + swapped.substr(password->start + length), where);
        value = swapped;
        return;
      }
    }
    refuse_inside(text, where);
  }

  // Descends through objects and lists and changes strings only; keys, numbers and booleans stay.
  // `where` grows into a path such as settings.auth.token or settings.items[0] for the message.
  void walk(Json& value, const std::string& where) const {
    if (value.is_string()) {
      swap_text(value, where);
    } else if (value.is_object()) {
      for (auto& [key, member] : value.items()) walk(member, where + "." + key);
    } else if (value.is_array()) {
      for (std::size_t i = 0; i < value.size(); ++i) walk(value[i], where + "[" + std::to_string(i) + "]");
    }
  }
};

}  // namespace

SetupSecrets read_setup_secrets(const Json& secrets) {
  SetupSecrets out;
  // An empty text, an empty list and false also mean no secrets; other values that are no object,
  // such as 0, are refused below.
  if (secrets.is_null() || (secrets.is_string() && secrets.get<std::string>().empty()) ||
      ((secrets.is_array() || secrets.is_object()) && secrets.empty()) || secrets == Json(false))
    return out;
  if (!secrets.is_object()) throw SetupError("secrets must be an object like {\"myapi\": \"the token\"}.");
  for (const auto& [key, value] : secrets.items()) {
    const std::string name = text::trim(key);
    if (!valid_name(name)) throw SetupError("Secret names use letters, digits, _ or - only: '" + name + "'.");
    if (is_reserved_secret_name(name))
      throw SetupError("The secret name '" + name + "' is reserved for Veltrada's own keys; choose another name.");
    // The store's names of screen-built flows and saved connections: a set-up call must not
    // replace them.
    if (is_store_secret_name(name))
      throw SetupError("The secret name '" + name +
                       "' is reserved: names starting with flow_ or conn_ belong to the flows and connections "
                       "saved in Veltrada; choose another name.");
    // A value that is no string, such as a number, is kept in its text form, because settings are
    // compared as text.
    const std::string text = text_form(value);
    if (value.is_null() || text.empty()) throw SetupError("Secret '" + name + "' is empty.");
    out.emplace_back(name, text);
  }
  return out;
}

void swap_secret_values(Json& activities, const SetupSecrets& given, const SecretStored& stored) {
  Swapper swapper{{}, given, stored};
  // A later pair overwrites an earlier one with the same value, so the later name ends up in the
  // reference.
  for (const auto& [name, value] : given) swapper.name_of[value] = name;
  for (std::size_t i = 0; i < activities.size(); ++i) {
    swapper.step = i + 1;
    auto it = activities[i].find("settings");
    if (it != activities[i].end()) swapper.walk(*it, "settings");
  }
}

}  // namespace vt::dataprep
