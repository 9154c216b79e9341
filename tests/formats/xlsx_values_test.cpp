/*
 * Pins down, table by table, how spreadsheet cell data turns into text, dates, column numbers and
 * blank checks. The loops run over literal cases, name the current one with SCOPED_TRACE and
 * compare with EXPECT_EQ, so one failing case does not stop the rest. The tests share no state and
 * can run in any order. Where input has no valid reading, the expected answer is an empty optional
 * or `DateKind::none`, not an exception.
 */
#include "formats/xlsx_values.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "common/text.hpp"

namespace {

using vt::xlsx::DateKind;

// The expected text has just enough digits to read back as the same double, so 1.0 / 3 needs
// sixteen 3s. Plain notation reaches down to 0.0001 and up to at least 1e20; 0.00001 switches to
// an exponent, written with two digits. Negative zero loses its sign.
TEST(XlsxValues, WritesNumbersInTheirShortestForm) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {3.0, "3"},
      {-0.0, "0"},
      {2.5, "2.5"},
      {0.1, "0.1"},
      {-1234.5678, "-1234.5678"},
      {1.0 / 3, "0.3333333333333333"},
      {0.0001, "0.0001"},
      {0.00001, "1e-05"},
      {1.2345e-7, "1.2345e-07"},
      {1e20, "100000000000000000000"},
      {123456789012.25, "123456789012.25"},
      {-2.5e-7, "-2.5e-07"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(vt::xlsx::format_number(c.value), c.text);
  }
}

TEST(XlsxValues, ReadsStoredNumberLiterals) {
  const struct {
    const char* literal;
    // Empty when the literal as a whole is not a finite number: a trailing space or a second point
    // is enough to refuse it. The 21-digit integer must come back digit for digit, which a double
    // cannot do with its roughly 17 significant digits.
    std::optional<std::string> text;
  } cases[] = {
      {"3", "3"},
      {"3.0", "3"},
      {"007", "7"},
      {"-0", "0"},
      {"+12", "12"},
      {"-4.50", "-4.5"},
      {"1E+20", "100000000000000000000"},
      {"1.5E-3", "0.0015"},
      {"123456789012345678901", "123456789012345678901"},
      {".5", "0.5"},
      {"", std::nullopt},
      {"-", std::nullopt},
      {"abc", std::nullopt},
      {"inf", std::nullopt},
      {"nan", std::nullopt},
      {"1.2.3", std::nullopt},
      {"12 ", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.literal);
    EXPECT_EQ(vt::xlsx::number_text(c.literal), c.text);
  }
}

// A serial counts days, with 1 as 1900-01-01. The count includes a 29 February 1900 that never
// existed, so 60 shares the date of 59, and from 61 on serials run one ahead of the real days.
TEST(XlsxValues, TurnsSerialsIntoIsoDates) {
  const double ten_am = 10.0 / 24;
  const struct {
    const char* name;
    double serial;
    // With this set, serial 0 is 1904-01-01 and there is no phantom day. The years 1904 to 1907
    // hold 366 + 3 * 365 = 1461 days, so 1462.5 is noon on 1908-01-02.
    bool date1904;
    DateKind kind;
    std::optional<std::string> text;
  } cases[] = {
      {"first day", 1, false, DateKind::date, "1900-01-01"},
      {"day before the phantom leap day", 59, false, DateKind::date, "1900-02-28"},
      {"phantom 1900-02-29", 60, false, DateKind::date, "1900-02-28"},
      {"day after the phantom leap day", 61, false, DateKind::date, "1900-03-01"},
      {"ordinary date", 45000, false, DateKind::date, "2023-03-15"},
      {"leap day", 45351, false, DateKind::date, "2024-02-29"},
      {"time part dropped by a date format", 45351.75, false, DateKind::date, "2024-02-29"},
      {"date-time", 45351 + ten_am, false, DateKind::datetime, "2024-02-29T10:00:00"},
      {"midnight keeps its time", 45351, false, DateKind::datetime, "2024-02-29T00:00:00"},
      {"half a second", 45351 + ten_am + 0.5 / 86400, false, DateKind::datetime,
       "2024-02-29T10:00:00.500000"},
      {"noise below a millisecond", 45351 + ten_am + 1e-10, false, DateKind::datetime,
       "2024-02-29T10:00:00"},
      {"rounds up into the next day", 45351.999999999, false, DateKind::datetime,
       "2024-03-01T00:00:00"},
      {"a time of day", 0.5451388888888889, false, DateKind::time, "13:05:00"},
      {"a time of day drops the date", 45351 + ten_am, false, DateKind::time, "10:00:00"},
      {"a time of day with milliseconds", 0.75 + 0.25 / 86400, false, DateKind::time, "18:00:00.250000"},
      {"a time rounding up to midnight", 0.999999999, false, DateKind::time, "00:00:00"},
      {"elapsed time keeps its hours", 1.5, false, DateKind::elapsed, "36:00:00"},
      {"no time before zero", -0.25, false, DateKind::time, std::nullopt},
      {"last supported day", 2958465, false, DateKind::date, "9999-12-31"},
      {"past year 9999", 2958466, false, DateKind::date, std::nullopt},
      {"far out", 1e300, false, DateKind::date, std::nullopt},
      {"not a number", std::nan(""), false, DateKind::date, std::nullopt},
      {"1904 start", 0, true, DateKind::date, "1904-01-01"},
      {"1904 date-time", 1462.5, true, DateKind::datetime, "1908-01-02T12:00:00"},
      {"1904 before the epoch", -1, true, DateKind::date, "1903-12-31"},
      {"not a date format", 45000, false, DateKind::none, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Times are rounded to the millisecond, and the carry has to reach the date: 45351.999999999
    // is about 86 microseconds short of midnight and becomes the next day. A plain date cuts the
    // fraction off instead, and elapsed time turns days into hours, 1.5 * 24 = 36. 1e300 and NaN
    // need a range check first, since converting them to an integer is undefined.
    EXPECT_EQ(vt::xlsx::serial_to_iso(c.serial, c.date1904, c.kind), c.text);
  }
}

// The letter m means month or minute depending on its neighbours, as "mmm-yy" and "mm:ss" show.
// Letters in quotes, after a backslash or in brackets such as [Red] must not count as date parts,
// but [h] and [mm] mark elapsed time.
TEST(XlsxValues, TellsDateFormatsFromNumberFormats) {
  const struct {
    const char* code;
    DateKind kind;
  } cases[] = {
      {"yyyy-mm-dd", DateKind::date},
      {"d/m/yy", DateKind::date},
      {"mmm-yy", DateKind::date},
      {"DD.MM.YYYY", DateKind::date},
      {"[$-409]mmmm d, yyyy;@", DateKind::date},
      {"dd \"de\" mmmm", DateKind::date},
      {"hh:mm", DateKind::time},
      {"hh:mm:ss", DateKind::time},
      {"mm:ss", DateKind::time},
      {"h:mm AM/PM", DateKind::time},
      {"[h]:mm:ss", DateKind::elapsed},
      {"[mm]", DateKind::elapsed},
      {"yyyy-mm-dd hh:mm:ss.000", DateKind::datetime},
      {"m/d/yyyy h:mm", DateKind::datetime},
      {"d [h]", DateKind::datetime},
      {"General", DateKind::none},
      {"0.00", DateKind::none},
      {"#,##0 \"days\"", DateKind::none},
      {"[Red]0.00;[Blue]-0.00", DateKind::none},
      {"0\\d", DateKind::none},
      {"_(* #,##0_);_(* (#,##0)", DateKind::none},
      {"0.00E+00", DateKind::none},
      {"@", DateKind::none},
      {"[$USD] #,##0", DateKind::none},
      {"", DateKind::none},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(vt::xlsx::custom_date_kind(c.code), c.kind);
  }
  // The ids sit at the edges of the date and time ranges, so a bound that is off by one shows up:
  // 13 and 23 lie just outside 14 to 22, 44 and 48 just outside 45 to 47.
  const std::map<int, DateKind> builtins = {
      {0, DateKind::none},      {13, DateKind::none},     {14, DateKind::date},
      {17, DateKind::date},     {18, DateKind::time},     {21, DateKind::time},
      {22, DateKind::datetime}, {23, DateKind::none},     {44, DateKind::none},
      {45, DateKind::time},     {46, DateKind::elapsed},  {47, DateKind::time},
      {48, DateKind::none},
  };
  for (const auto& [id, kind] : builtins) {
    SCOPED_TRACE(id);
    EXPECT_EQ(vt::xlsx::builtin_date_kind(id), kind);
  }
}

TEST(XlsxValues, ReadsCellReferencesAndEscapes) {
  // Letters are base-26 digits with A as 1: AA is 26 + 1 = 27, and XFD is 24 * 676 + 6 * 26 + 4 =
  // 16384, the last column. Eight Zs would overflow 32 bits, so a limit tested only after adding
  // up the letters could be fooled.
  const std::map<std::string, std::optional<std::uint32_t>> columns = {
      {"A1", 1},
      {"c5", 3},
      {"Z9", 26},
      {"AA1", 27},
      {"XFD1048576", 16384},
      {"XFE1", std::nullopt},
      {"ZZZZZZZZ1", std::nullopt},
      {"12", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [ref, column] : columns) {
    SCOPED_TRACE(ref);
    EXPECT_EQ(vt::xlsx::column_of(ref), column);
  }
  // Four hex digits between "_x" and "_" stand for one UTF-16 unit, written out as UTF-8. A
  // surrogate pair joins into one character and a lone half becomes U+FFFD. Decoded output is not
  // scanned again: "_x005F_" gives an underscore, and the "x000D_" after it stays text.
  const std::map<std::string, std::string> escapes = {
      {"a_x000D_b", "a\rb"},       {"_x005F_x000D_", "_x000D_"},
      {"_x00e9_", "\xC3\xA9"},     {"_xD83D__xDE00_", "\xF0\x9F\x98\x80"},
      {"_xD800_", "\xEF\xBF\xBD"}, {"_x12_", "_x12_"},
      {"_xZZZZ_", "_xZZZZ_"},      {"plain_text", "plain_text"},
  };
  for (const auto& [raw, decoded] : escapes) {
    SCOPED_TRACE(raw);
    EXPECT_EQ(vt::xlsx::decode_escapes(raw), decoded);
  }
}

TEST(XlsxValues, TellsBlankTextFromText) {
  const struct {
    const char* text;
    bool blank;
  } cases[] = {
      {"", true},
      {" \t\r\n", true},
      {"\xC2\xA0", true} /* no-break space */,
      {"\xE3\x80\x80 ", true} /* ideographic space */,
      {"x", false},
      {"  x  ", false},
      {"\xC3\xA9", false},
      {"\xC2", false} /* cut sequence */,
      {"\xFF", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Blank means that nothing but whole space characters is present, which also holds for the
    // empty string. The lone byte C2 begins a no-break space but does not complete one, so it
    // counts as text.
    EXPECT_EQ(vt::text::is_blank(c.text, vt::text::Space::unicode_and_separators), c.blank);
  }
}

}  // namespace
