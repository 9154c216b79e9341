#pragma once
// Database messages in plain words: what a driver or server said, turned into the sentence a
// user can act on, with every password hidden.
#include <string>

namespace vt::dataprep::connectors {

// The plain form of a database error: passwords hidden, the first line, a leading "(...)"
// prefix removed; then a refused login, an unreachable server, a missing table or a missing
// database become their sentences, and anything else stays as the line cut to 300 characters.
std::string plain_error(const std::string& message);

}  // namespace vt::dataprep::connectors
