#include "dataprep/engine/row_columns.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <thread>
#include <unordered_map>

#include "common/text.hpp"
#include "common/worker_threads.hpp"
#include "common/utf8.hpp"

namespace vt::dataprep {

namespace {

// Rows the reader takes as one object only up to 64 MiB; well below that, a row's text alone
// cannot reach it.
constexpr std::size_t kRowTextLimit = 32u << 20;

// What one column has held so far.
struct Seen {
  bool boolean = false, integer = false, real = false, text = false, other = false;
  bool plain_text = false;       // some text that no date, time or UUID reading accepts
  bool all_iso_dates = true;     // every text so far a YYYY-MM-DD date
  bool all_iso_timestamps = true;  // every text so far a YYYY-M-DTHH:MM:SSZ timestamp
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Text that cannot be a date, a time, a timestamp or a UUID in any form the reader tries:
// those start with a digit, a sign, white space, a hexadecimal letter, a brace, or are the
// words epoch and infinity; these start with none of them, or with a hexadecimal letter but
// hold a character no UUID has.
bool is_plain_text(std::string_view value) {
  if (value.empty()) return false;
  const unsigned char first = static_cast<unsigned char>(value.front());
  if (first >= 0x80) return true;
  if ((first >= 'g' && first <= 'z') || (first >= 'G' && first <= 'Z')) {
    return first != 'i' && first != 'I' && first != 't' && first != 'T';
  }
  // A hexadecimal letter other than e (epoch) starts a UUID only: any other character rules it out.
  if ((first >= 'a' && first <= 'f') || (first >= 'A' && first <= 'F')) {
    if (first == 'e' || first == 'E') return false;
    return value.find_first_not_of("0123456789abcdefABCDEF-{}") != std::string_view::npos;
  }
  return std::string_view("!\"#$%&'()*,/;<=>?@[\\]^_`|~").find(static_cast<char>(first)) != std::string_view::npos;
}

// A value the reader writes as null: doubles without a JSON form are dumped as null.
bool reads_as_null(const Json& value) {
  return value.is_null() || (value.is_number_float() && !std::isfinite(value.get<double>()));
}

void note_value(Seen& seen, const Json& value, std::size_t& row_text) {
  if (reads_as_null(value)) return;
  switch (value.type()) {
    case Json::value_t::boolean:
      seen.boolean = true;
      return;
    case Json::value_t::number_integer:
      seen.integer = true;
      return;
    case Json::value_t::number_unsigned:
      if (value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        seen.other = true;
      } else {
        seen.integer = true;
      }
      return;
    case Json::value_t::number_float:
      seen.real = true;
      return;
    case Json::value_t::string: {
      const auto& text = value.get_ref<const std::string&>();
      row_text += text.size();
      // Bytes the JSON writer would have to repair, and NUL, are left to the reader's path.
      if (text.find('\0') != std::string::npos || !utf8::is_valid(text)) {
        seen.other = true;
        return;
      }
      seen.text = true;
      if (is_plain_text(text)) seen.plain_text = true;
      if (seen.all_iso_dates && !iso_date_days(text)) seen.all_iso_dates = false;
      if (seen.all_iso_timestamps && !iso_timestamp_micros(text)) seen.all_iso_timestamps = false;
      return;
    }
    default:
      seen.other = true;
  }
}

std::optional<RowValueType> type_of(const Seen& seen) {
  if (seen.other) return std::nullopt;
  const int kinds = int(seen.boolean) + int(seen.integer || seen.real) + int(seen.text);
  if (kinds != 1) return std::nullopt;  // mixed kinds, or nothing but nulls
  if (seen.boolean) return RowValueType::boolean;
  if (seen.real) return RowValueType::real;
  if (seen.integer) return RowValueType::integer;
  if (seen.plain_text) return RowValueType::text;
  if (seen.all_iso_dates) return RowValueType::date;
  if (seen.all_iso_timestamps) return RowValueType::timestamp;
  return std::nullopt;
}

bool leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Days from 1970-01-01 of a real calendar day from year 1 (proleptic Gregorian).
std::optional<std::int32_t> civil_days(int year, int month, int day) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (year < 1 || month < 1 || month > 12 || day < 1) return std::nullopt;
  if (day > kDays[month - 1] + (month == 2 && leap(year) ? 1 : 0)) return std::nullopt;
  const int y = year - (month <= 2 ? 1 : 0);
  const int era = y / 400;
  const int year_of_era = y - era * 400;
  const int day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

// Reads a run of `fewest` to `most` digits at `at`, moving past it.
std::optional<int> digits(std::string_view text, std::size_t& at, std::size_t fewest, std::size_t most) {
  int n = 0;
  std::size_t count = 0;
  while (at < text.size() && count < most && is_digit(text[at])) {
    n = n * 10 + (text[at++] - '0');
    ++count;
  }
  if (count < fewest) return std::nullopt;
  return n;
}

bool skip(std::string_view text, std::size_t& at, char expected) {
  if (at >= text.size() || text[at] != expected) return false;
  ++at;
  return true;
}

}  // namespace

const char* duck_type_of(RowValueType type) {
  switch (type) {
    case RowValueType::boolean:
      return "BOOLEAN";
    case RowValueType::integer:
      return "BIGINT";
    case RowValueType::real:
      return "DOUBLE";
    case RowValueType::date:
      return "DATE";
    case RowValueType::timestamp:
      return "TIMESTAMP";
    default:
      return "VARCHAR";
  }
}

std::optional<std::int32_t> iso_date_days(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (!is_digit(text[i])) return std::nullopt;
  }
  const auto number = [&text](std::size_t from, std::size_t count) {
    int n = 0;
    for (std::size_t i = from; i < from + count; ++i) n = n * 10 + (text[i] - '0');
    return n;
  };
  return civil_days(number(0, 4), number(5, 2), number(8, 2));
}

std::optional<std::int64_t> iso_timestamp_micros(std::string_view text) {
  std::size_t at = 0;
  const auto year = digits(text, at, 4, 4);
  if (!year || !skip(text, at, '-')) return std::nullopt;
  const auto month = digits(text, at, 1, 2);
  if (!month || !skip(text, at, '-')) return std::nullopt;
  const auto day = digits(text, at, 1, 2);
  if (!day || !skip(text, at, 'T')) return std::nullopt;
  const auto hour = digits(text, at, 2, 2);
  if (!hour || !skip(text, at, ':')) return std::nullopt;
  const auto minute = digits(text, at, 2, 2);
  if (!minute || !skip(text, at, ':')) return std::nullopt;
  const auto second = digits(text, at, 2, 2);
  if (!second || !skip(text, at, 'Z') || at != text.size()) return std::nullopt;
  if (*hour > 23 || *minute > 59 || *second > 59) return std::nullopt;
  const auto days = civil_days(*year, *month, *day);
  if (!days) return std::nullopt;
  const std::int64_t seconds = std::int64_t{*days} * 86400 + *hour * 3600 + *minute * 60 + *second;
  return seconds * 1'000'000;
}

ColumnFinder::ColumnFinder(const std::vector<RowColumn>& columns) : columns_(columns) {
  for (std::size_t i = 0; i < columns.size(); ++i) index_.emplace(columns[i].name, i);
}

void ColumnFinder::added(std::size_t index) { index_.emplace(columns_[index].name, index); }

std::optional<std::size_t> ColumnFinder::find(std::size_t position, const std::string& key) {
  if (position < last_.size() && last_[position] < columns_.size() && columns_[last_[position]].name == key) {
    return last_[position];
  }
  const auto found = index_.find(key);
  if (found == index_.end()) return std::nullopt;
  if (last_.size() <= position) last_.resize(position + 1, std::numeric_limits<std::size_t>::max());
  last_[position] = found->second;
  return found->second;
}

namespace {

// What one run of consecutive rows holds: its columns in the order their keys first appear
// there, what each has held, and the column of each key.
struct PartColumns {
  std::vector<RowColumn> columns;
  std::vector<Seen> seen;
  std::vector<std::uint32_t> key_columns;
  bool plain = true;
};

void read_part(const std::vector<const Json*>& rows, std::size_t begin, std::size_t end, bool keep_keys,
               PartColumns& part) {
  std::set<std::string> folded;  // names in lower case: the reader renames names equal but for case
  ColumnFinder finder(part.columns);
  for (std::size_t r = begin; r < end; ++r) {
    std::size_t position = 0, row_text = 0;
    for (const auto& [key, value] : rows[r]->items()) {
      row_text += key.size();
      auto index = finder.find(position, key);
      if (!index) {
        if (key.empty() || !folded.insert(text::ascii_lower(key)).second) {
          part.plain = false;
          return;
        }
        part.columns.push_back({key, RowValueType::text});
        part.seen.emplace_back();
        index = part.columns.size() - 1;
        finder.added(*index);
      }
      Seen& column = part.seen[*index];
      note_value(column, value, row_text);
      if (column.other) {
        part.plain = false;
        return;
      }
      if (keep_keys) part.key_columns.push_back(static_cast<std::uint32_t>(*index));
      ++position;
    }
    if (row_text > kRowTextLimit) {
      part.plain = false;
      return;
    }
  }
}

void merge_seen(Seen& into, const Seen& from) {
  into.boolean |= from.boolean;
  into.integer |= from.integer;
  into.real |= from.real;
  into.text |= from.text;
  into.other |= from.other;
  into.plain_text |= from.plain_text;
  into.all_iso_dates &= from.all_iso_dates;
  into.all_iso_timestamps &= from.all_iso_timestamps;
}

// Rows per part: below this, one thread reads them all.
constexpr std::size_t kRowsPerPart = 8192;
constexpr std::size_t kMostParts = 8;

}  // namespace

std::optional<std::vector<RowColumn>> plain_row_columns(const std::vector<const Json*>& rows,
                                                        std::vector<std::uint32_t>* key_columns) {
  if (key_columns) key_columns->clear();
  // Walking the rows is bound by reading scattered memory, so runs of rows are read on several
  // threads at once and put together in their order, which gives what one reading gives.
  const std::size_t hardware = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t count = std::max<std::size_t>(1, std::min({kMostParts, hardware, rows.size() / kRowsPerPart}));
  std::vector<PartColumns> parts(count);
  for_each_on_threads(count, count, [&](std::size_t i) {
    read_part(rows, rows.size() * i / count, rows.size() * (i + 1) / count, key_columns != nullptr, parts[i]);
  });
  std::vector<RowColumn> columns;
  std::vector<Seen> seen;
  std::unordered_map<std::string, std::uint32_t> index;
  std::set<std::string> folded;
  for (PartColumns& part : parts) {
    if (!part.plain) return std::nullopt;
    std::vector<std::uint32_t> global(part.columns.size());
    for (std::size_t c = 0; c < part.columns.size(); ++c) {
      const std::string& name = part.columns[c].name;
      const auto found = index.find(name);
      if (found != index.end()) {
        global[c] = found->second;
        merge_seen(seen[found->second], part.seen[c]);
        continue;
      }
      if (!folded.insert(text::ascii_lower(name)).second) return std::nullopt;
      global[c] = static_cast<std::uint32_t>(columns.size());
      index.emplace(name, global[c]);
      columns.push_back(part.columns[c]);
      seen.push_back(part.seen[c]);
    }
    if (key_columns) {
      for (const std::uint32_t local : part.key_columns) key_columns->push_back(global[local]);
      part.key_columns = {};
    }
  }
  if (columns.empty()) return std::nullopt;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const auto type = type_of(seen[i]);
    if (!type) return std::nullopt;
    columns[i].type = *type;
  }
  return columns;
}

}  // namespace vt::dataprep
