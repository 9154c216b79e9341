/*
 * Turns values as sent into whole numbers, truth values and texts, or refuses them with a sentence
 * for the sender. A whole number goes first through `whole_number_of`, which yields nothing for
 * what it cannot take, and then through `in_range`, which checks the limits and decides between
 * refusing a number and raising it to the low end. Nothing is kept between calls.
 */
#include "common/input_values.hpp"

#include <charconv>
#include <cmath>
#include <limits>

namespace vt::input {
namespace {

constexpr std::size_t kShownCharacters = 60;
constexpr std::string_view kSpace = " \t\r\n\f\v";

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

// The first `count` characters of UTF-8 text, "..." added when more followed.
std::string cut_characters(const std::string& text, std::size_t count) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Continuation bytes (10xxxxxx) are passed over, so in UTF-8 text a cut falls just before a
    // lead byte and splits no character.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    // Reached only when one more character follows: 60 characters come back whole, 61 come back as
    // 60 and the dots.
    if (seen == count) return text.substr(0, i) + "...";
    ++seen;
  }
  return text;
}

[[noreturn]] void refuse_whole(const std::string& shown, std::string_view name, WholeRange range) {
  throw InputError(std::string(name) + " must be a whole number from " + grouped_digits(range.low) + " to " +
                   grouped_digits(range.high) + ", not \"" + shown + "\".");
}

long long in_range(std::optional<long long> number, const std::string& shown, std::string_view name,
                   WholeRange range, bool raise_to_low) {
  // Too high is refused for both kinds of reader; only too low can be raised. With a range of 1 to
  // 100, 0 gives 1 for a count and throws for a plain whole number.
  if (!number || *number > range.high) refuse_whole(shown, name, range);
  if (*number < range.low) {
    if (!raise_to_low) refuse_whole(shown, name, range);
    return range.low;
  }
  return *number;
}

}  // namespace

std::optional<long long> whole_number_of(std::string_view text) {
  text = trimmed(text);
  // from_chars takes a "-" but no "+"; one sign at most either way.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    // Without this check "+-5" would lose its plus and then be read as -5.
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  long long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Stopping early means leftovers, as the x in "3x"; a number too big for the type comes back as
  // an error.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<long long> whole_number_of(const Json& value) {
  switch (value.type()) {
    case Json::value_t::number_integer:
      return value.get<std::int64_t>();
    case Json::value_t::number_unsigned: {
      const auto number = value.get<std::uint64_t>();
      if (number > static_cast<std::uint64_t>(std::numeric_limits<long long>::max())) return std::nullopt;
      return static_cast<long long>(number);
    }
    case Json::value_t::number_float: {
      const double number = value.get<double>();
      // 2^63 is the first double past the range; every double below it in size is exact.
      if (!std::isfinite(number) || std::trunc(number) != number || std::fabs(number) >= 9223372036854775808.0)
        return std::nullopt;
      return static_cast<long long>(number);
    }
    case Json::value_t::string:
      return whole_number_of(std::string_view(value.get_ref<const std::string&>()));
    default:
      return std::nullopt;
  }
}

long long read_whole_number(const Json& value, std::string_view name, WholeRange range) {
  return in_range(whole_number_of(value), shown_value(value), name, range, false);
}

long long read_count(const Json& value, std::string_view name, WholeRange range) {
  return in_range(whole_number_of(value), shown_value(value), name, range, true);
}

bool read_boolean(const Json& value, std::string_view name) {
  if (value.is_boolean()) return value.get<bool>();
  throw InputError(std::string(name) + " must be true or false, not \"" + shown_value(value) + "\".");
}

std::string read_text(const Json& value, std::string_view name) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_number()) return value.dump();
  throw InputError(std::string(name) + " must be a text, not " + shown_value(value) + ".");
}

std::string shown_value(const Json& value) {
  // Replacing bad UTF-8 keeps `dump` from throwing its own error while a refusal is being worded.
  const std::string text =
      value.is_string() ? value.get<std::string>() : value.dump(-1, ' ', false, Json::error_handler_t::replace);
  return cut_characters(text, kShownCharacters);
}

std::string grouped_digits(long long number) {
  // The size of the lowest number does not fit its own type; one more than it does.
  const unsigned long long size = number < 0 ? static_cast<unsigned long long>(-(number + 1)) + 1 : number;
  const std::string digits = std::to_string(size);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in where the digits left are a multiple of three: for 10000 that is at i = 2
    // with three left, giving 10,000. The first digit gets none, so 100 stays 100.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return number < 0 ? "-" + out : out;
}

}  // namespace vt::input
