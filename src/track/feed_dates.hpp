#pragma once
// Dates as feeds and sitemaps write them: RFC 2822 (RSS) and ISO 8601 (Atom, sitemaps). A value
// without a zone offset is read as local time.
#include <optional>
#include <string>
#include <string_view>

namespace vt::track {

// Seconds since 1970 (UTC) of the date, or nothing when it cannot be read.
std::optional<long long> parse_date(std::string_view text);

// The day, month and year of an RFC 2822 date as written, as YYYY-MM-DD; nothing when the text
// is no RFC 2822 date.
std::optional<std::string> rfc2822_day(std::string_view text);

}  // namespace vt::track
