#pragma once
// How failures of a step are worded for the user.
#include <string>

namespace vt::dataprep {

// A database error: its first line without the error class ("Binder Error: ",
// "Invalid Input Error: "), with the missing-column and conversion cases turned into advice.
std::string database_wording(const std::string& error);

// Any other failure: the first line of its text, or `kind` when there is no text; at most 400
// characters (never cutting a UTF-8 character).
std::string generic_wording(const std::string& text, const std::string& kind);

}  // namespace vt::dataprep
