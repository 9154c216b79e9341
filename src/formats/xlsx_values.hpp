#pragma once
// Pure conversions used by the xlsx reader: number text, date serials, number formats and
// cell references. No I/O; every function is safe from any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vt::xlsx {

// What a cell's number format makes of a number: a date, a date with its time, a time of day
// (hh:mm:ss), or elapsed time ([h]:mm:ss, hours past 24 kept).
enum class DateKind { none, date, datetime, time, elapsed };

// Shortest text that reads back as the same double: integral values as whole numbers ("3",
// "100000000000000000000"), others in fixed notation for exponents -4..15 and in scientific
// notation ("1e-05", "1.5e+16") beyond that. Non-finite values give "nan", "inf" or "-inf".
std::string format_number(double value);

// The text of a stored number literal: a plain integer literal ("007", "-0", "+12") is
// normalised from its digits so long integers stay exact; anything else is parsed as a double
// and written by format_number. Nothing when the literal is not a number.
std::optional<std::string> number_text(std::string_view literal);

// The ISO 8601 text of a date serial: "YYYY-MM-DD" for DateKind::date, "YYYY-MM-DDTHH:MM:SS"
// for DateKind::datetime, "HH:MM:SS" (the serial's time of day) for DateKind::time, and the
// whole span as "H:MM:SS" with as many hours as it holds for DateKind::elapsed; ".ffffff" only
// when the time has a fraction of a second. Times are rounded to the millisecond, the
// precision spreadsheets keep. In the 1900 system serial 1 is 1900-01-01 and serial 60, Lotus's
// phantom 1900-02-29, is shown as 1900-02-28; with `date1904` serial 0 is 1904-01-01. Nothing
// when the serial is not finite, is below 0 for a time, or falls outside years 1..9999.
std::optional<std::string> serial_to_iso(double serial, bool date1904, DateKind kind);

// What a built-in number format id shows: a date (14-17), a date with its time (22), a time of
// day (18-21, 45, 47) or elapsed time (46).
DateKind builtin_date_kind(int num_fmt_id);

// What a custom format code shows, from its y, m, d, h and s outside quoted text, escapes and
// bracketed colours or locales: y or d is a date; h or s is a time ([h], [mm], [ss] elapsed
// time), beside which m is minutes, else a month; both make a date with its time.
DateKind custom_date_kind(std::string_view format_code);

// The 1-based column of a cell reference such as "C5" (3); nothing when it starts with no
// letters or names a column past XFD (16384).
std::optional<std::uint32_t> column_of(std::string_view reference);

// Replaces the _xHHHH_ escapes that spreadsheet files use for control characters (and
// "_x005F_" for a literal underscore) by the characters they stand for, in UTF-8.
std::string decode_escapes(std::string_view text);

}  // namespace vt::xlsx
