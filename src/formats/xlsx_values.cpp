/*
 * Turns the raw strings and numbers of spreadsheet XML into display text, date kinds and column
 * numbers. The functions keep no state and do no input of their own. For a numeric cell,
 * number_text gives the text; a format id or format code is classified into a DateKind, and
 * serial_to_iso uses that kind to rewrite the serial as a date or time. Input that cannot be
 * converted gives nullopt, which leaves the fallback to the caller.
 */
#include "formats/xlsx_values.hpp"

#include "common/hex_digits.hpp"
#include "common/text.hpp"
#include "common/utf8.hpp"

#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <utility>

namespace vt::xlsx {
namespace {

constexpr long long kMsPerDay = 86'400'000;
// Serials this far out are centuries past year 9999; the bound keeps the day arithmetic exact.
constexpr double kSerialBound = 1e8;
// Column XFD, the last one a worksheet can have.
constexpr std::uint32_t kMaxColumn = 16384;

// "[h]", "[mm]", "[ss]": elapsed-time tokens; every other bracket is a colour, condition,
// locale or currency and carries no date meaning.
bool is_elapsed_token(std::string_view inside) {
  // One repeated letter is required, so "[hh]" passes while "[magenta]", which also starts with an
  // m, fails at its second character.
  if (inside.empty()) return false;
  const char first = text::ascii_lower(inside.front());
  if (first != 'h' && first != 'm' && first != 's') return false;
  for (char c : inside) {
    if (text::ascii_lower(c) != first) return false;
  }
  return true;
}

// The code unit of an "_xHHHH_" escape starting at `pos`, or -1.
int escape_at(std::string_view text, std::size_t pos) {
  // The length test comes first and keeps the fixed offsets within the text; an escape is exactly
  // seven characters.
  if (pos + 7 > text.size() || text[pos] != '_' || text[pos + 1] != 'x' || text[pos + 6] != '_') {
    return -1;
  }
  return hex::value_of(text.substr(pos + 2, 4));
}

}  // namespace

// Whole numbers are written without an exponent, so 1e20 becomes "100000000000000000000".
// Fractions use the shortest digits that read back as the same double.
std::string format_number(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  if (value == 0) return "0";  // also -0.0, which a whole-number reading makes 0
  // Large enough for the longest whole double, which has 309 digits and a sign.
  std::array<char, 512> buf{};
  if (std::trunc(value) == value) {
    const auto res =
        std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed);
    return std::string(buf.data(), res.ptr);
  }
  const auto sci =
      std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::scientific);
  const std::string scientific(buf.data(), sci.ptr);
  const auto e = scientific.find('e');
  int exponent = 0;
  // Steps over 'e' and a '+', which from_chars does not accept; a '-' is left for it to read.
  std::from_chars(scientific.data() + e + 1 + (scientific[e + 1] == '+' ? 1 : 0),
                  scientific.data() + scientific.size(), exponent);
  // 0.0001 has exponent -4 and stays fixed; 0.00001 has -5 and is returned as "1e-05".
  if (exponent < -4 || exponent >= 16) return scientific;
  const auto fixed =
      std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed);
  return std::string(buf.data(), fixed.ptr);
}

std::optional<std::string> number_text(std::string_view literal) {
  std::string_view body = literal;
  bool negative = false;
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  if (body.empty()) return std::nullopt;
  // Pure digits never pass through a double, so an id of 20 digits keeps them all. Leading zeros
  // go: "-007" gives "-7", and "-000" gives "0" without a sign.
  if (body.find_first_not_of("0123456789") == std::string_view::npos) {
    const auto first = body.find_first_not_of('0');
    if (first == std::string_view::npos) return "0";
    std::string digits = negative ? "-" : "";
    digits.append(body.substr(first));
    return digits;
  }
  // from_chars takes no leading '+', and must not read "inf" or "nan" as numbers.
  if (body.front() != '.' && (body.front() < '0' || body.front() > '9')) return std::nullopt;
  double value = 0;
  const auto res = std::from_chars(body.data(), body.data() + body.size(), value);
  // The whole literal must be consumed: "1.50" gives "1.5", while "1.5x" and the out-of-range
  // "1e400" give nullopt.
  if (res.ec != std::errc() || res.ptr != body.data() + body.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return format_number(negative ? -value : value);
}

namespace {

// "HH:MM:SS" of a span in milliseconds, ".fff000" added for a fraction of a second.
std::string clock_text(long long ms) {
  // Expects a span that is not negative. Hours are not wrapped at 24, and 1,500 ms gives
  // "00:00:01.500000".
  char buf[64];
  const long long secs = ms / 1000;
  int n = std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld", secs / 3600, (secs / 60) % 60, secs % 60);
  if (ms % 1000 != 0) std::snprintf(buf + n, sizeof buf - n, ".%03lld000", ms % 1000);
  return buf;
}

}  // namespace

std::optional<std::string> serial_to_iso(double serial, bool date1904, DateKind kind) {
  // At the bound, 1e8 days times 86,400,000 ms is 8.64e15, still below 2^53, so doubles can hold
  // every whole millisecond.
  if (kind == DateKind::none || !std::isfinite(serial) || std::fabs(serial) > kSerialBound) {
    return std::nullopt;
  }
  if (kind == DateKind::time || kind == DateKind::elapsed) {
    if (serial < 0) return std::nullopt;
    const long long ms = std::llround(serial * static_cast<double>(kMsPerDay));
    // Serial 1.5 is "12:00:00" as a time of day, which drops whole days, and "36:00:00" as elapsed
    // time.
    return clock_text(kind == DateKind::time ? ms % kMsPerDay : ms);
  }
  // floor rather than truncation keeps the time part from going negative: -0.25 splits into day -1
  // and 18:00.
  const double whole = std::floor(serial);
  long long day = static_cast<long long>(whole);
  long long ms = std::llround((serial - whole) * static_cast<double>(kMsPerDay));
  // Rounding can reach a full day, as with 45000.9999999999; carrying it over avoids a time of
  // "24:00:00".
  if (ms >= kMsPerDay) {
    day += 1;
    ms -= kMsPerDay;
  }
  using namespace std::chrono;
  sys_days date;
  if (date1904) {
    date = sys_days{year{1904} / January / 1} + days{day};
  } else if (day < 60) {
    // Before the phantom 1900-02-29, serial 1 is 1900-01-01.
    date = sys_days{year{1899} / December / 31} + days{day};
  } else {
    // The shifted base makes up for the day that never existed: serials 59 and 60 both give
    // 1900-02-28, and 61 gives 1900-03-01.
    date = sys_days{year{1899} / December / 30} + days{day};
  }
  const year_month_day ymd{date};
  const int y = static_cast<int>(ymd.year());
  if (y < 1 || y > 9999) return std::nullopt;

  char buf[64];
  int n = std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", y, static_cast<unsigned>(ymd.month()),
                        static_cast<unsigned>(ymd.day()));
  std::string text(buf, static_cast<std::size_t>(n));
  if (kind == DateKind::datetime) {
    text += 'T';
    text += clock_text(ms);
  }
  return text;
}

// 46 is an elapsed span while its neighbours 45 and 47 are times of day, so the three cannot be
// merged into one range.
DateKind builtin_date_kind(int num_fmt_id) {
  if (num_fmt_id >= 14 && num_fmt_id <= 17) return DateKind::date;
  if ((num_fmt_id >= 18 && num_fmt_id <= 21) || num_fmt_id == 45 || num_fmt_id == 47) return DateKind::time;
  if (num_fmt_id == 22) return DateKind::datetime;
  if (num_fmt_id == 46) return DateKind::elapsed;
  return DateKind::none;
}

// Scans the code once, noting which date and time letters occur outside literals. "yyyy-mm-dd
// hh:mm" is a date-time, "mm:ss" a time, "mmm" a date and "[h]:mm" elapsed.
DateKind custom_date_kind(std::string_view code) {
  bool date = false;     // y or d
  bool month = false;    // m, a month unless a time stands beside it
  bool time = false;     // h or s
  bool elapsed = false;  // [h], [mm] or [ss]
  std::size_t i = 0;
  while (i < code.size()) {
    const char c = code[i];
    // Quoted text is skipped so that a unit such as "days" does not look like a date. If the quote
    // is never closed, the scan ends with what it has seen so far.
    if (c == '"') {
      const auto close = code.find('"', i + 1);
      if (close == std::string_view::npos) break;
      i = close + 1;
    } else if (c == '\\' || c == '_' || c == '*') {
      i += 2;  // the next character is literal text, padding or fill
    } else if (c == '[') {
      const auto close = code.find(']', i + 1);
      if (close == std::string_view::npos) break;
      if (is_elapsed_token(code.substr(i + 1, close - i - 1))) elapsed = true;
      // Skips the bracket's content either way; otherwise the d in "[Red]" would count as a day.
      i = close + 1;
    } else if (text::starts_with_ignoring_case(code.substr(i), "am/pm")) {
      // Tested before single letters, because the m in "am/pm" would otherwise count as a month.
      i += 5;
    } else if (text::starts_with_ignoring_case(code.substr(i), "a/p")) {
      i += 3;
    } else {
      const char l = text::ascii_lower(c);
      if (l == 'y' || l == 'd') date = true;
      if (l == 'm') month = true;
      if (l == 'h' || l == 's') time = true;
      ++i;
    }
  }
  // Elapsed hours beside a year or day no longer form a pure span and become a date-time below.
  if (elapsed && !date) return DateKind::elapsed;
  if (time || elapsed) return date ? DateKind::datetime : DateKind::time;
  return date || month ? DateKind::date : DateKind::none;
}

// Reads the leading letters as a base-26 number with digits 1 to 26: "AB7" is 1 * 26 + 2 = 28. It
// stops at the first other character and does not check what follows.
std::optional<std::uint32_t> column_of(std::string_view reference) {
  std::uint32_t column = 0;
  std::size_t i = 0;
  for (; i < reference.size(); ++i) {
    const char c = reference[i];
    int letter = -1;
    if (c >= 'A' && c <= 'Z') letter = c - 'A';
    if (c >= 'a' && c <= 'z') letter = c - 'a';
    if (letter < 0) break;
    column = column * 26 + static_cast<std::uint32_t>(letter) + 1;
    // Checked after each letter, so a long run of letters is refused before the sum can overflow.
    if (column > kMaxColumn) return std::nullopt;
  }
  if (i == 0) return std::nullopt;
  return column;
}

// Makes one pass and does not rescan its output: "_x005F_x0041_" yields "_" for its first seven
// characters and then the literal "x0041_", giving "_x0041_".
std::string decode_escapes(std::string_view text) {
  if (text.find("_x") == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const int unit = escape_at(text, i);
    if (unit < 0) {
      out += text[i++];
      continue;
    }
    i += 7;
    std::uint32_t cp = static_cast<std::uint32_t>(unit);
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      // Characters beyond U+FFFF take two escapes: D83D followed by DE00 combines to U+1F600. If
      // the second is not a low surrogate it is not consumed, and the loop handles it on its own.
      const int low = escape_at(text, i);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<std::uint32_t>(low) - 0xDC00);
        i += 7;
      } else {
        cp = 0xFFFD;
      }
    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
      // A low surrogate without a high one before it has no valid UTF-8 form, so the replacement
      // character takes its place.
      cp = 0xFFFD;
    }
    utf8::append(out, cp);
  }
  return out;
}

}  // namespace vt::xlsx
