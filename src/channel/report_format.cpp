/*
 * Formats numbers as report text with the standard formatting calls, then repairs what those
 * leave: a minus sign on zero, a missing decimal point, a bare exponent, ungrouped digits. The
 * functions share no state and can be called in any order.
 */
#include "channel/report_format.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace vt::channel {

long whole(double value) {
  // Ties follow the default rounding mode: 2.5 gives 2 and 3.5 gives 4. NaN and infinities give 0
  // because converting them to long is undefined.
  return std::isfinite(value) ? static_cast<long>(std::nearbyint(value)) : 0;
}

std::string fixed(double value, int decimals) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  std::string out = buffer;
  // "-0.04" to one decimal arrives as "-0.0" and loses its sign; "-0.5" also starts with "-0." but
  // has another digit, so it keeps it.
  if (out == "-0" || out.rfind("-0.", 0) == 0) {
    // A negative value that rounds to zero reads as zero.
    if (out.find_first_not_of("-0.") == std::string::npos) out.erase(0, 1);
  }
  return out;
}

std::string shortest_real(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  char buffer[64];
  double size = std::fabs(value);
  auto format = (size == 0 || (size >= 1e-4 && size < 1e16)) ? std::chars_format::fixed
                                                              : std::chars_format::scientific;
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, format);
  std::string out(buffer, end);
  if (format == std::chars_format::fixed && out.find('.') == std::string::npos) out += ".0";
  if (format == std::chars_format::scientific) {
    // "1e-05" as written by most languages: a sign and at least two exponent digits.
    auto e = out.find('e');
    std::string mantissa = out.substr(0, e);
    std::string exponent = out.substr(e + 1);
    char sign = '+';
    if (!exponent.empty() && (exponent[0] == '-' || exponent[0] == '+')) {
      sign = exponent[0];
      exponent.erase(0, 1);
    }
    if (exponent.size() < 2) exponent.insert(0, "0");
    out = mantissa + "e" + sign + exponent;
  }
  return out;
}

std::string thousands(long long value) {
  std::string digits = std::to_string(value < 0 ? -value : value);
  std::string out;
  int count = 0;
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
    // The comma goes in before the fourth digit from the right, so 123456 gets none in front.
    if (count > 0 && count % 3 == 0) out.insert(out.begin(), ',');
    out.insert(out.begin(), *it);
    ++count;
  }
  return value < 0 ? "-" + out : out;
}

}  // namespace vt::channel
