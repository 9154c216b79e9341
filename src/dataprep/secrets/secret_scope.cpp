/*
 * Decides which secret names a flow or connection may refer to, and empties references to others
 * in its JSON. A scope is built from the owner's id and the names its stored record already uses,
 * and each reference found is then tested against it. References come in two forms: a whole text
 * starting with "secret:", or a part inside a URL.
 */
#include "dataprep/secrets/secret_scope.hpp"

#include "common/text.hpp"
#include "dataprep/secrets/secret_stash.hpp"
#include "dataprep/secrets/secrets.hpp"
#include "dataprep/store/connection_store.hpp"
#include "dataprep/store/flow_store.hpp"
#include "dataprep/store/store_files.hpp"

namespace vt::dataprep {

namespace {

constexpr std::string_view kWhole = "secret:";

// The URL helper serves only as a visitor here: its rewritten text is discarded, and the callback
// gathers the verdict.
bool all_in_scope(const std::string& text, const SecretScope& scope) {
  if (text.rfind(kWhole, 0) == 0) return in_scope(scope, std::string_view(text).substr(kWhole.size()));
  bool inside = true;
  replace_url_references(text, [&](const std::string& name) {
    inside = inside && in_scope(scope, name);
    return std::string();
  });
  return inside;
}

// One text with its foreign references emptied. Removing a URL reference joins the text on
// either side of it, which can make a new reference out of the pieces ("u:secret:a:secret:b@h"
// without ":secret:b" reads "u:secret:a@h"); a text where that names a foreign secret again is
// emptied as a whole.
std::string confined_text(const std::string& text, const SecretScope& scope) {
  // A whole-text reference holds a single name, so it is kept or emptied entirely.
  if (text.rfind(kWhole, 0) == 0) return all_in_scope(text, scope) ? text : "";
  std::string confined = replace_url_references(text, [&](const std::string& name) {
    return in_scope(scope, name) ? ":secret:" + name + "@" : std::string("@");
  });
  return all_in_scope(confined, scope) ? confined : "";
}

// Walks nested values but not object keys.
void collect_names(const Json& value, std::set<std::string>& names) {
  if (value.is_object() || value.is_array()) {
    for (const auto& item : value) collect_names(item, names);
    return;
  }
  if (!value.is_string()) return;
  const auto& text = value.get_ref<const std::string&>();
  if (text.rfind(kWhole, 0) == 0) {
    names.insert(text.substr(kWhole.size()));
    return;
  }
  replace_url_references(text, [&](const std::string& name) {
    names.insert(name);
    return std::string();
  });
}

}  // namespace

bool is_store_secret_name(std::string_view name) {
  return text::starts_with_ignoring_case(name, "flow_") || text::starts_with_ignoring_case(name, "conn_");
}

// An empty prefix is skipped, since it would match every name. The prefix test is case-sensitive
// while the store-name test is not, so "FLOW_x" is still refused as a tool name.
bool in_scope(const SecretScope& scope, std::string_view name) {
  if (!scope.prefix.empty() && name.substr(0, scope.prefix.size()) == scope.prefix) return true;
  if (scope.names.count(std::string(name))) return true;
  return scope.tool_names && !is_store_secret_name(name);
}

void drop_foreign_references(Json& value, const SecretScope& scope) {
  if (value.is_object() || value.is_array()) {
    for (auto& item : value) drop_foreign_references(item, scope);
    return;
  }
  if (!value.is_string()) return;
  std::string confined = confined_text(value.get<std::string>(), scope);
  // Assigns only on a change, leaving other texts untouched.
  if (confined != value.get_ref<const std::string&>()) value = std::move(confined);
}

std::set<std::string> referenced_secret_names(const Json& value) {
  std::set<std::string> names;
  collect_names(value, names);
  return names;
}

SecretScope flow_scope(const Json& flow_id) {
  const std::string id = clean_id(flow_id);
  if (id.empty()) return {};
  SecretScope scope{flow_secret_prefix(id, ""), {}, false};
  // The extra names come from the saved flow, not from the caller's JSON, so a newly added
  // reference cannot widen the scope.
  if (const auto stored = get_flow(Json(id)))
    scope.names = referenced_secret_names(stored->value("activities", Json()));
  return scope;
}

SecretScope connection_scope(const Json& connection_id) {
  const std::string id = clean_id(connection_id);
  if (id.empty()) return {};
  // The closing underscore stops a match on names that continue the prefix directly, for example
  // with another digit.
  SecretScope scope{connection_secret_prefix(id) + "_", {}, false};
  if (const auto stored = get_connection(id)) scope.names = referenced_secret_names(*stored);
  return scope;
}

}  // namespace vt::dataprep
