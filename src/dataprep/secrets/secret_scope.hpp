#pragma once
// Which stored secrets a flow or a connection may have filled in. A flow or connection that a
// caller sends can name any secret in a reference; only the names that belong to it are kept,
// and every other reference is emptied before it is saved, previewed or tested, so that no
// caller can have another flow's or connection's password filled in and sent to a host of its
// choosing.
#include <set>
#include <string>
#include <string_view>

#include "common/json.hpp"

namespace vt::dataprep {

// The names that belong to one flow or connection.
struct SecretScope {
  // Names beginning with this belong (the store's "flow_<id>_" or "conn_<id>_"); empty: none.
  std::string prefix;
  // These names belong as well: the references that its stored copy already holds.
  std::set<std::string> names;
  // Names the set-up tool stores (any name that is not of the store's own forms) belong as well.
  bool tool_names = false;
};

// Whether the name has one of the forms the store gives the secrets of flows and connections
// ("flow_..." or "conn_...", in any letter case).
bool is_store_secret_name(std::string_view name);

bool in_scope(const SecretScope& scope, std::string_view name);

// Empties every reference, at any depth, whose name is outside the scope: a whole-value
// reference becomes "", and ":secret:<name>@" in a text becomes "@" (the address keeps its user,
// with no password); a text in which that would join the pieces around it into another foreign
// reference becomes "". References inside the scope stay as they are.
void drop_foreign_references(Json& value, const SecretScope& scope);

// The names of every reference at any depth, as filling them in reads them.
std::set<std::string> referenced_secret_names(const Json& value);

// The scope of the flow saved (or to be saved) under this id: its own prefix and the references
// its stored copy holds. An id that cleans to nothing has the empty scope.
SecretScope flow_scope(const Json& flow_id);
// The same for a saved connection.
SecretScope connection_scope(const Json& connection_id);

}  // namespace vt::dataprep
