// Reading result chunks into JSON by logical type, for Result::fetch_objects and fetch_lists.
#include <cmath>
#include <memory>

#include "common/utf8.hpp"
#include "dataprep/engine/duck.hpp"
#include "dataprep/engine/json_safe.hpp"

namespace vt::duck {

namespace {

using dataprep::safe_double;

// The shape of one column's type, read once per result instead of once per value.
struct TypeNode {
  // Picks the branch in read, so it must be the logical id of the very vector the node is later
  // used with.
  duckdb_type id = DUCKDB_TYPE_INVALID;
  duckdb_type internal = DUCKDB_TYPE_INVALID;  // storage of DECIMAL and ENUM
  std::uint8_t scale = 0;
  std::size_t array_size = 0;
  // For a struct or union this runs parallel to children; for an enum the position is the stored
  // code, so order matters in both cases.
  std::vector<std::string> names;  // struct fields, union members, enum dictionary
  std::vector<TypeNode> children;
};

// Copies a C string that DuckDB allocated and frees the original with duckdb_free, so the caller
// owns nothing. A null pointer gives an empty string.
std::string take_text(char* text) {
  std::string value = text != nullptr ? text : "";
  if (text != nullptr) duckdb_free(text);
  return value;
}

// Copies everything needed out of the logical type, recursing into nested types, so the node holds
// no DuckDB handle. The type passed in stays the caller's to destroy; only the child types
// obtained here are destroyed here.
TypeNode describe(duckdb_logical_type type) {
  TypeNode node;
  node.id = duckdb_get_type_id(type);
  // Each child getter returns a new handle that must be destroyed, which can happen at once
  // because describe keeps only copies.
  auto child = [&node](duckdb_logical_type child_type) {
    node.children.push_back(describe(child_type));
    duckdb_destroy_logical_type(&child_type);
  };
  switch (node.id) {
    case DUCKDB_TYPE_DECIMAL:
      // DuckDB stores a DECIMAL in the smallest integer that fits its width, so the storage type
      // decides how many bytes decimal_value reads per row.
      node.internal = duckdb_decimal_internal_type(type);
      node.scale = duckdb_decimal_scale(type);
      break;
    case DUCKDB_TYPE_ENUM: {
      node.internal = duckdb_enum_internal_type(type);
      const auto size = duckdb_enum_dictionary_size(type);
      for (std::uint32_t i = 0; i < size; ++i) node.names.push_back(take_text(duckdb_enum_dictionary_value(type, i)));
      break;
    }
    case DUCKDB_TYPE_LIST:
    case DUCKDB_TYPE_MAP:  // stored as a list of STRUCT(key, value)
      // For a MAP this single child is a STRUCT node, whose own children 0 and 1 are the key and
      // the value; the MAP branch of read relies on that.
      child(duckdb_list_type_child_type(type));
      break;
    case DUCKDB_TYPE_ARRAY:
      node.array_size = duckdb_array_type_array_size(type);
      child(duckdb_array_type_child_type(type));
      break;
    case DUCKDB_TYPE_STRUCT: {
      const auto count = duckdb_struct_type_child_count(type);
      for (idx_t i = 0; i < count; ++i) {
        node.names.push_back(take_text(duckdb_struct_type_child_name(type, i)));
        child(duckdb_struct_type_child_type(type, i));
      }
      break;
    }
    case DUCKDB_TYPE_UNION: {
      const auto count = duckdb_union_type_member_count(type);
      for (idx_t i = 0; i < count; ++i) {
        node.names.push_back(take_text(duckdb_union_type_member_name(type, i)));
        child(duckdb_union_type_member_type(type, i));
      }
      break;
    }
    default:
      break;
  }
  return node;
}

// DuckDB keeps one bit per row in 64-bit words, set when the value is present, and leaves the mask
// out when no row is null. Row 70 is bit 6 of word 1.
bool is_valid(duckdb_vector vector, idx_t row) {
  const std::uint64_t* validity = duckdb_vector_get_validity(vector);
  return validity == nullptr || ((validity[row / 64] >> (row % 64)) & 1) != 0;
}

// Nothing is checked here: T must be the vector's physical storage type, and the row must have
// passed is_valid, since the slot of a null row holds no meaningful value.
template <typename T>
T at(duckdb_vector vector, idx_t row) {
  return static_cast<const T*>(duckdb_vector_get_data(vector))[row];
}

// The view points into the chunk, so it must be used or copied before the chunk is destroyed. The
// slot is taken by address because short strings live inside the duckdb_string_t itself, and a
// view into a local copy would dangle.
std::string_view string_at(duckdb_vector vector, idx_t row) {
  auto* strings = static_cast<duckdb_string_t*>(duckdb_vector_get_data(vector));
  return {duckdb_string_t_data(&strings[row]), duckdb_string_t_length(strings[row])};
}

// Only the upper half carries the sign; the lower is unsigned and must not be sign-extended. The
// value -1 is stored as upper -1 and lower all ones, which join to -1 again.
__int128 wide(duckdb_hugeint value) {
  return (static_cast<__int128>(value.upper) << 64) | static_cast<__int128>(value.lower);
}

// Days since 1970-01-01 to a civil date (the proleptic Gregorian calendar).
void civil_from_days(std::int64_t days, std::int64_t& year, int& month, int& day) {
  // Moves day 0 to 1 March of year 0. With years starting in March, the leap day falls at the end
  // of a year and needs no special case in the month arithmetic.
  days += 719468;
  // Rounds down to a 400-year era of 146097 days, also before year 0. A shifted day of -1 gives
  // era -1 and day 146096 within it, where plain division would give era 0 and a negative day.
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const std::int64_t doe = days - era * 146097;
  // Takes out the leap days passed so far, leaving the year within the era, 0 to 399.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March: 0 is March, 9 is December, 10 is January and 11 is February.
  const std::int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // January and February close a year that began in March, so they belong to the next civil year.
  // Day 0 of the epoch gives era 4, year 369 and month 1, hence 369 + 1600 + 1 = 1970.
  year = yoe + era * 400 + (month <= 2 ? 1 : 0);
}

std::string day_text(std::int64_t days) {
  std::int64_t year = 0;
  int month = 0, day = 0;
  civil_from_days(days, year, month, day);
  return dataprep::date_text(year, month, day);
}

// Expects a count that is not negative. The hour is not wrapped, so a full 86400 seconds gives
// hour 24, which a DuckDB TIME may hold.
std::string clock_text(std::int64_t nanos_of_day) {
  const std::int64_t seconds = nanos_of_day / 1000000000;
  return dataprep::time_text(static_cast<int>(seconds / 3600), static_cast<int>(seconds / 60 % 60),
                             static_cast<int>(seconds % 60), nanos_of_day % 1000000000);
}

// A point in time given in `unit` parts of a second since the epoch.
std::string moment_text(std::int64_t value, std::int64_t per_second) {
  // C++ division rounds toward zero, so moments before 1970 are corrected twice, once for the
  // fraction and once for the day. With 1000 parts per second, -1 becomes second -1 with 999
  // parts, then day -1 at second 86399: the last millisecond of 1969-12-31.
  std::int64_t seconds = value / per_second;
  std::int64_t rest = value % per_second;
  if (rest < 0) {
    rest += per_second;
    seconds -= 1;
  }
  std::int64_t days = seconds / 86400;
  std::int64_t second_of_day = seconds % 86400;
  if (second_of_day < 0) {
    second_of_day += 86400;
    days -= 1;
  }
  // Exact only when per_second divides a billion, as the 1, 1000, 1000000 and 1000000000 passed by
  // read do.
  const std::int64_t nanos = rest * (1000000000 / per_second);
  return day_text(days) + "T" + clock_text(second_of_day * 1000000000 + nanos);
}

// Declared ahead because list_value and read call each other for nested types.
Json read(duckdb_vector vector, const TypeNode& type, idx_t row);

// The stored integer is the value times ten to the scale: 12345 at scale 3 reads as 12.345. The
// widest decimals use the 128-bit default branch.
Json decimal_value(duckdb_vector vector, const TypeNode& type, idx_t row) {
  __int128 raw = 0;
  switch (type.internal) {
    case DUCKDB_TYPE_SMALLINT: raw = at<std::int16_t>(vector, row); break;
    case DUCKDB_TYPE_INTEGER: raw = at<std::int32_t>(vector, row); break;
    case DUCKDB_TYPE_BIGINT: raw = at<std::int64_t>(vector, row); break;
    default: raw = wide(at<duckdb_hugeint>(vector, row)); break;
  }
  // The value passes through a double, so digits beyond its roughly 15 to 17 significant ones are
  // rounded.
  return safe_double(static_cast<double>(raw) / std::pow(10.0, type.scale));
}

// An enum row stores only an index into the dictionary, in an integer sized to the dictionary. An
// index outside the names gives null.
Json enum_value(duckdb_vector vector, const TypeNode& type, idx_t row) {
  std::uint64_t index = 0;
  switch (type.internal) {
    case DUCKDB_TYPE_UTINYINT: index = at<std::uint8_t>(vector, row); break;
    case DUCKDB_TYPE_USMALLINT: index = at<std::uint16_t>(vector, row); break;
    default: index = at<std::uint32_t>(vector, row); break;
  }
  return index < type.names.size() ? Json(type.names[index]) : Json(nullptr);
}

// The rows of a list column share one child vector, and each owns the slice starting at offset.
// Length 0 gives an empty array, which stays distinct from a null list.
Json list_value(duckdb_vector child, const TypeNode& item, std::uint64_t offset, std::uint64_t length) {
  Json items = Json::array();
  for (std::uint64_t i = 0; i < length; ++i) items.push_back(read(child, item, offset + i));
  return items;
}

// JSON object keys must be strings, so a key of another type becomes its JSON text: the integer 5
// gives "5".
std::string key_text(const Json& key) { return key.is_string() ? key.get<std::string>() : key.dump(); }

// Turns one value into JSON, recursing through lists, arrays, maps, structs and unions. The node
// must describe this very vector, because each branch trusts the id when it chooses the C type to
// read. Validity comes first, so a null at any depth ends there.
Json read(duckdb_vector vector, const TypeNode& type, idx_t row) {
  if (!is_valid(vector, row)) return nullptr;
  switch (type.id) {
    case DUCKDB_TYPE_BOOLEAN: return at<bool>(vector, row);
    case DUCKDB_TYPE_TINYINT: return at<std::int8_t>(vector, row);
    case DUCKDB_TYPE_SMALLINT: return at<std::int16_t>(vector, row);
    case DUCKDB_TYPE_INTEGER: return at<std::int32_t>(vector, row);
    case DUCKDB_TYPE_BIGINT: return at<std::int64_t>(vector, row);
    case DUCKDB_TYPE_UTINYINT: return at<std::uint8_t>(vector, row);
    case DUCKDB_TYPE_USMALLINT: return at<std::uint16_t>(vector, row);
    case DUCKDB_TYPE_UINTEGER: return at<std::uint32_t>(vector, row);
    case DUCKDB_TYPE_UBIGINT: return at<std::uint64_t>(vector, row);
    case DUCKDB_TYPE_HUGEINT: return dataprep::safe_integer(wide(at<duckdb_hugeint>(vector, row)));
    case DUCKDB_TYPE_UHUGEINT: {
      const auto value = at<duckdb_uhugeint>(vector, row);
      // Both halves are unsigned here, so the top bit is part of the magnitude and not a sign,
      // unlike in wide.
      return dataprep::safe_unsigned((static_cast<unsigned __int128>(value.upper) << 64) | value.lower);
    }
    case DUCKDB_TYPE_FLOAT: return safe_double(at<float>(vector, row));
    case DUCKDB_TYPE_DOUBLE: return safe_double(at<double>(vector, row));
    case DUCKDB_TYPE_DECIMAL: return decimal_value(vector, type, row);
    case DUCKDB_TYPE_VARCHAR: return std::string(string_at(vector, row));
    // A BLOB may hold bytes that are not valid UTF-8, which JSON text cannot carry; VARCHAR is
    // UTF-8 already and is copied as it is.
    case DUCKDB_TYPE_BLOB: return utf8::repair(string_at(vector, row));
    case DUCKDB_TYPE_BIT: return dataprep::bit_text(string_at(vector, row));
    case DUCKDB_TYPE_BIGNUM: return dataprep::bignum_text(string_at(vector, row));
    case DUCKDB_TYPE_ENUM: return enum_value(vector, type, row);
    case DUCKDB_TYPE_DATE: {
      const auto value = at<duckdb_date>(vector, row);
      // DuckDB marks infinite dates with extreme day counts, so they must be caught before the
      // calendar arithmetic turns them into an ordinary-looking date. The timestamp branches do
      // the same.
      if (!duckdb_is_finite_date(value)) return value.days > 0 ? "infinity" : "-infinity";
      return day_text(value.days);
    }
    // TIME counts microseconds, while clock_text takes nanoseconds.
    case DUCKDB_TYPE_TIME: return clock_text(at<std::int64_t>(vector, row) * 1000);
    case DUCKDB_TYPE_TIME_NS: return clock_text(at<std::int64_t>(vector, row));
    case DUCKDB_TYPE_TIME_TZ: {
      // The time and its UTC offset are packed into one 64-bit value, so it has to be unpacked
      // before either can be printed.
      const auto parts = duckdb_from_time_tz(at<duckdb_time_tz>(vector, row));
      return dataprep::time_text(parts.time.hour, parts.time.min, parts.time.sec,
                                 static_cast<std::int64_t>(parts.time.micros) * 1000) +
             dataprep::offset_text(parts.offset);
    }
    case DUCKDB_TYPE_TIMESTAMP:
    case DUCKDB_TYPE_TIMESTAMP_TZ: {
      const auto value = at<duckdb_timestamp>(vector, row);
      if (!duckdb_is_finite_timestamp(value)) return value.micros > 0 ? "infinity" : "-infinity";
      const std::string text = moment_text(value.micros, 1000000);
      // The stored value is an instant in UTC; it is written as such, without converting to the
      // session's time zone.
      return type.id == DUCKDB_TYPE_TIMESTAMP_TZ ? text + "+00:00" : text;
    }
    case DUCKDB_TYPE_TIMESTAMP_S: {
      const auto value = at<duckdb_timestamp_s>(vector, row);
      if (!duckdb_is_finite_timestamp_s(value)) return value.seconds > 0 ? "infinity" : "-infinity";
      return moment_text(value.seconds, 1);
    }
    case DUCKDB_TYPE_TIMESTAMP_MS: {
      const auto value = at<duckdb_timestamp_ms>(vector, row);
      if (!duckdb_is_finite_timestamp_ms(value)) return value.millis > 0 ? "infinity" : "-infinity";
      return moment_text(value.millis, 1000);
    }
    case DUCKDB_TYPE_TIMESTAMP_NS: {
      const auto value = at<duckdb_timestamp_ns>(vector, row);
      if (!duckdb_is_finite_timestamp_ns(value)) return value.nanos > 0 ? "infinity" : "-infinity";
      return moment_text(value.nanos, 1000000000);
    }
    case DUCKDB_TYPE_INTERVAL: {
      const auto value = at<duckdb_interval>(vector, row);
      return dataprep::interval_text(value.months, value.days, value.micros);
    }
    case DUCKDB_TYPE_UUID: {
      const auto value = at<duckdb_hugeint>(vector, row);
      return dataprep::uuid_text(static_cast<std::uint64_t>(value.upper), value.lower);
    }
    case DUCKDB_TYPE_LIST: {
      const auto entry = at<duckdb_list_entry>(vector, row);
      return list_value(duckdb_list_vector_get_child(vector), type.children.at(0), entry.offset, entry.length);
    }
    case DUCKDB_TYPE_ARRAY:
      // Arrays have a fixed length and need no offset entry: with size 3, row 2 covers child
      // positions 6 to 8.
      return list_value(duckdb_array_vector_get_child(vector), type.children.at(0), row * type.array_size,
                        type.array_size);
    case DUCKDB_TYPE_MAP: {
      const auto entry = at<duckdb_list_entry>(vector, row);
      duckdb_vector pairs = duckdb_list_vector_get_child(vector);
      const TypeNode& pair = type.children.at(0);
      duckdb_vector keys = duckdb_struct_vector_get_child(pairs, 0);
      duckdb_vector values = duckdb_struct_vector_get_child(pairs, 1);
      Json object = Json::object();
      for (std::uint64_t i = 0; i < entry.length; ++i) {
        const idx_t at_row = entry.offset + i;
        // Keys and values lie in two parallel vectors under the same position. If two keys give
        // the same text, the later value replaces the earlier one.
        object[key_text(read(keys, pair.children.at(0), at_row))] = read(values, pair.children.at(1), at_row);
      }
      return object;
    }
    case DUCKDB_TYPE_STRUCT: {
      Json object = Json::object();
      for (std::size_t i = 0; i < type.children.size(); ++i) {
        // A struct's fields share the row number of the struct. Inside a list that number is the
        // position in the child vector, not the row of the result.
        object[type.names[i]] = read(duckdb_struct_vector_get_child(vector, i), type.children[i], row);
      }
      return object;
    }
    case DUCKDB_TYPE_UNION: {
      // The vector's child 0 holds the tag; member i sits in child i + 1.
      const auto tag = at<std::uint8_t>(duckdb_struct_vector_get_child(vector, 0), row);
      // Keeps a tag beyond the known members from indexing outside the children.
      if (tag >= type.children.size()) return nullptr;
      return read(duckdb_struct_vector_get_child(vector, tag + 1), type.children[tag], row);
    }
    default:
      // A type with no branch above reads as null instead of failing the whole result.
      return nullptr;
  }
}

// Gives one node per column in column order, so the index matches the vectors of every chunk of
// this result.
std::vector<TypeNode> column_types(duckdb_result& raw) {
  const idx_t columns = duckdb_column_count(&raw);
  std::vector<TypeNode> types;
  for (idx_t c = 0; c < columns; ++c) {
    duckdb_logical_type type = duckdb_column_logical_type(&raw, c);
    types.push_back(describe(type));
    duckdb_destroy_logical_type(&type);
  }
  return types;
}

// Walks the chunks of a result, giving each row's values in column order.
template <typename Visit>
void walk_rows(duckdb_result& raw, std::size_t limit, Visit visit) {
  const idx_t columns = duckdb_column_count(&raw);
  const std::vector<TypeNode> types = column_types(raw);
  std::size_t seen = 0;
  // A limit of 0 fetches no chunk at all.
  while (seen < limit) {
    duckdb_data_chunk chunk = duckdb_fetch_chunk(raw);
    if (chunk == nullptr) break;
    // Destroys the chunk on every way out of the loop body, including an exception thrown by read
    // or visit.
    std::unique_ptr<std::remove_pointer_t<duckdb_data_chunk>, void (*)(duckdb_data_chunk)> owner(
        chunk, [](duckdb_data_chunk c) { duckdb_destroy_data_chunk(&c); });
    const idx_t size = duckdb_data_chunk_get_size(chunk);
    if (size == 0) break;
    // These vectors belong to the chunk and are valid only while owner lives, so they are
    // collected again for each chunk.
    std::vector<duckdb_vector> vectors;
    for (idx_t c = 0; c < columns; ++c) vectors.push_back(duckdb_data_chunk_get_vector(chunk, c));
    // Stopping at the limit drops the rest of the current chunk. With a limit of 10 and a chunk of
    // 2048 rows, the other 2038 are gone and a later read does not return to them.
    for (idx_t r = 0; r < size && seen < limit; ++r, ++seen) {
      std::vector<Json> values;
      values.reserve(columns);
      for (idx_t c = 0; c < columns; ++c) values.push_back(read(vectors[c], types[c], r));
      visit(std::move(values));
    }
  }
}

}  // namespace

std::vector<std::vector<Json>> Result::fetch_lists(std::size_t limit) {
  std::vector<std::vector<Json>> rows;
  if (!open_) return rows;
  walk_rows(raw_, limit, [&rows](std::vector<Json> values) { rows.push_back(std::move(values)); });
  return rows;
}

// Each call consumes one chunk, and the position is kept in the DuckDB result, so calls continue
// where the last one stopped. A closed result looks like a finished one: both give no rows.
std::vector<std::vector<Json>> Result::fetch_chunk() {
  std::vector<std::vector<Json>> rows;
  if (!open_) return rows;
  duckdb_data_chunk chunk = duckdb_fetch_chunk(raw_);
  if (chunk == nullptr) return rows;
  std::unique_ptr<std::remove_pointer_t<duckdb_data_chunk>, void (*)(duckdb_data_chunk)> owner(
      chunk, [](duckdb_data_chunk c) { duckdb_destroy_data_chunk(&c); });
  // No state is kept between calls, so the column types are described again for each chunk.
  const std::vector<TypeNode> types = column_types(raw_);
  const idx_t size = duckdb_data_chunk_get_size(chunk);
  for (idx_t r = 0; r < size; ++r) {
    std::vector<Json> values;
    values.reserve(types.size());
    for (idx_t c = 0; c < types.size(); ++c) values.push_back(read(duckdb_data_chunk_get_vector(chunk, c), types[c], r));
    rows.push_back(std::move(values));
  }
  return rows;
}

std::string Result::column_type_name(std::size_t index) {
  if (!open_ || index >= column_count()) throw Error("column index out of range");
  duckdb_logical_type type = duckdb_column_logical_type(&raw_, index);
  const duckdb_type id = duckdb_get_type_id(type);
  std::string name;
  // Width and scale are read from the type handle, so this name has to be built before the handle
  // is destroyed; the others need only the id.
  if (id == DUCKDB_TYPE_DECIMAL) {
    name = "DECIMAL(" + std::to_string(duckdb_decimal_width(type)) + "," + std::to_string(duckdb_decimal_scale(type)) + ")";
  }
  duckdb_destroy_logical_type(&type);
  if (!name.empty()) return name;
  switch (id) {
    case DUCKDB_TYPE_BOOLEAN: return "BOOLEAN";
    case DUCKDB_TYPE_TINYINT: return "TINYINT";
    case DUCKDB_TYPE_SMALLINT: return "SMALLINT";
    case DUCKDB_TYPE_INTEGER: return "INTEGER";
    case DUCKDB_TYPE_BIGINT: return "BIGINT";
    case DUCKDB_TYPE_HUGEINT: return "HUGEINT";
    case DUCKDB_TYPE_UTINYINT: return "UTINYINT";
    case DUCKDB_TYPE_USMALLINT: return "USMALLINT";
    case DUCKDB_TYPE_UINTEGER: return "UINTEGER";
    case DUCKDB_TYPE_UBIGINT: return "UBIGINT";
    case DUCKDB_TYPE_FLOAT: return "FLOAT";
    case DUCKDB_TYPE_DOUBLE: return "DOUBLE";
    case DUCKDB_TYPE_DATE: return "DATE";
    case DUCKDB_TYPE_TIME: return "TIME";
    case DUCKDB_TYPE_TIMESTAMP: return "TIMESTAMP";
    case DUCKDB_TYPE_TIMESTAMP_TZ: return "TIMESTAMP WITH TIME ZONE";
    case DUCKDB_TYPE_UUID: return "UUID";
    case DUCKDB_TYPE_BLOB: return "BLOB";
    case DUCKDB_TYPE_LIST: return "LIST";
    case DUCKDB_TYPE_ARRAY: return "ARRAY";
    case DUCKDB_TYPE_STRUCT: return "STRUCT";
    case DUCKDB_TYPE_MAP: return "MAP";
    // Types without a case, such as ENUM and INTERVAL, are also named VARCHAR.
    default: return "VARCHAR";
  }
}

void Result::for_each_batch(std::size_t batch,
                            const std::function<void(std::vector<std::vector<Json>>&)>& visit) {
  if (!open_) return;
  std::vector<std::vector<Json>> rows;
  // Batches are counted in rows and may span chunks: 5 rows with a batch of 2 arrive as 2, 2 and
  // 1. A batch of 0 hands over each row alone.
  walk_rows(raw_, std::numeric_limits<std::size_t>::max(), [&](std::vector<Json> values) {
    rows.push_back(std::move(values));
    if (rows.size() >= batch) {
      visit(rows);
      // The vector is reused after each visit, so the visitor may move rows out of it but must not
      // keep a reference to it.
      rows.clear();
    }
  });
  // Hands over the last, shorter batch; a result without rows never calls visit.
  if (!rows.empty()) visit(rows);
}

std::vector<Json> Result::fetch_objects(std::size_t limit) {
  std::vector<Json> rows;
  if (!open_) return rows;
  std::vector<std::string> names;
  // Names are read once, before the walk, and matched to values by position.
  for (std::size_t c = 0; c < column_count(); ++c) names.push_back(column_name(c));
  walk_rows(raw_, limit, [&rows, &names](std::vector<Json> values) {
    Json row = Json::object();
    // Columns with the same name share one key and the last one wins: SELECT 1 AS a, 2 AS a gives
    // only a = 2. fetch_lists keeps both.
    for (std::size_t c = 0; c < values.size(); ++c) row[names[c]] = std::move(values[c]);
    rows.push_back(std::move(row));
  });
  return rows;
}

}  // namespace vt::duck
