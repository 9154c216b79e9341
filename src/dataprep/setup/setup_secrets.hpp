#pragma once
// The secrets of a set-up call: their names and values checked, and the values found in the
// built steps' settings replaced by references so that the flow file never holds them.
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/json.hpp"

namespace vt::dataprep {

// Name and value text, in the order given.
using SetupSecrets = std::vector<std::pair<std::string, std::string>>;

// The `secrets` argument checked (absent, null or empty: none). Names of Veltrada's own
// secrets, and the prefixes the store uses for flows and connections, are refused. Stores
// nothing. Throws SetupError.
SetupSecrets read_setup_secrets(const Json& secrets);

// Whether a secret of that name is stored with a value (the secret store's lookup).
using SecretStored = std::function<bool(const std::string& name)>;

// In every text of every activity's settings, at any depth: a text equal to a given value
// becomes "secret:<name>" (the later name when two share a value), a URL password equal to
// one becomes ":secret:<name>@"; a reference, whole or as a URL password, must name a given or
// stored secret. A given value found anywhere else inside a longer text is refused, because
// only whole values and URL passwords are filled in again when the flow runs. Operations and
// names are left alone: nothing fills references in there. Throws SetupError.
void swap_secret_values(Json& activities, const SetupSecrets& given, const SecretStored& stored);

}  // namespace vt::dataprep
