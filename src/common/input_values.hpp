#pragma once
// The readers of whole numbers, truth values and texts that requests and flow files give: each
// takes the value as sent and either gives it in its own type or throws InputError with a
// sentence that names the setting, what it must be, and what was sent. Pure functions.
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "common/json.hpp"

namespace vt::input {

// A value that cannot be used as sent. Its sentence is for the person who sent it; the routes
// answer it as 400 with the sentence in `error`.
class InputError : public std::runtime_error {
 public:
  explicit InputError(const std::string& sentence) : std::runtime_error(sentence) {}
};

// The whole numbers a setting takes, from `low` to `high`.
struct WholeRange {
  long long low;
  long long high;
};

// A whole number read as a whole: a JSON integer, a JSON number without a fraction, or a text of
// digits with an optional sign and white space around it ("3x", "1e3", "2.5", true and the like
// give nothing). Nothing also for a number beyond the 64-bit range.
std::optional<long long> whole_number_of(const Json& value);
std::optional<long long> whole_number_of(std::string_view text);

// A whole number in `range` (a query value is passed as a JSON text). Throws InputError
// "<name> must be a whole number from <low> to <high>, not "<value>"." otherwise.
long long read_whole_number(const Json& value, std::string_view name, WholeRange range);

// The same for a count, where a number below `range.low` counts as `range.low` (a limit of 0 or
// -1 is 1); anything that is no whole number, or above `range.high`, still throws.
long long read_count(const Json& value, std::string_view name, WholeRange range);

// true or false, and nothing else (not "false", not 0). Throws InputError
// "<name> must be true or false, not "<value>".".
bool read_boolean(const Json& value, std::string_view name);

// A text: a JSON string, or a number in its text form. Throws InputError
// "<name> must be a text, not <value>." for true, false, lists and objects.
std::string read_text(const Json& value, std::string_view name);

// How a sent value is shown inside those sentences: a text as itself, anything else as JSON,
// cut to 60 characters.
std::string shown_value(const Json& value);

// "10,000" for 10000: the digits in groups of three.
std::string grouped_digits(long long number);

}  // namespace vt::input
