#include "dataprep/engine/row_load.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "common/crypto.hpp"
#include "common/worker_threads.hpp"
#include "dataprep/engine/describe.hpp"
#include "dataprep/engine/row_columns.hpp"
#include "dataprep/engine/sql_build.hpp"

namespace vt::dataprep {

namespace {

namespace fs = std::filesystem;

std::string random_name() {
  static const char* hex = "0123456789abcdef";
  std::string name;
  for (unsigned char byte : crypto::random_bytes(16)) {
    name.push_back(hex[byte >> 4]);
    name.push_back(hex[byte & 15]);
  }
  return name + ".ndjson";
}

// Removes the rows file however the load ends.
struct FileRemover {
  fs::path path;
  ~FileRemover() {
    std::error_code ignored;
    fs::remove(path, ignored);
  }
};

duck::ChunkColumn chunk_column_of(RowValueType type) {
  switch (type) {
    case RowValueType::boolean:
      return duck::ChunkColumn::boolean;
    case RowValueType::integer:
      return duck::ChunkColumn::bigint;
    case RowValueType::real:
      return duck::ChunkColumn::real;
    case RowValueType::date:
      return duck::ChunkColumn::date;
    case RowValueType::timestamp:
      return duck::ChunkColumn::timestamp;
    default:
      return duck::ChunkColumn::text;
  }
}

void set_value(duck::RowChunk& appender, std::size_t column, RowValueType type, const Json& value) {
  if (value.is_null() || (value.is_number_float() && !std::isfinite(value.get<double>()))) {
    appender.set_null(column);
    return;
  }
  switch (type) {
    case RowValueType::boolean:
      appender.set_bool(column, value.get<bool>());
      break;
    case RowValueType::integer:
      appender.set_int64(column, value.get<std::int64_t>());
      break;
    case RowValueType::real:
      appender.set_double(column, value.get<double>());
      break;
    case RowValueType::date:
      appender.set_date(column, *iso_date_days(value.get_ref<const std::string&>()));
      break;
    case RowValueType::timestamp:
      appender.set_timestamp(column, *iso_timestamp_micros(value.get_ref<const std::string&>()));
      break;
    default:
      appender.set_text(column, value.get_ref<const std::string&>());
  }
}

// Fills `chunk` from the rows [begin, end), whose keys' columns start at `key` in key_columns.
void fill_chunk(duck::RowChunk& chunk, const std::vector<const Json*>& rows, std::size_t begin, std::size_t end,
                const std::vector<RowColumn>& columns, const std::uint32_t* key) {
  static const Json null_value = nullptr;
  std::vector<const Json*> values(columns.size());
  for (std::size_t r = begin; r < end; ++r) {
    std::fill(values.begin(), values.end(), &null_value);
    for (const auto& item : *rows[r]) values[*key++] = &item;
    for (std::size_t i = 0; i < columns.size(); ++i) set_value(chunk, i, columns[i].type, *values[i]);
    chunk.end_row();
  }
}

// Chunks filled at once, on as many threads, before they are appended in order; a few each, so
// that threads start seldom and the chunks waiting stay few.
constexpr std::size_t kMostFillers = 8;
constexpr std::size_t kChunksPerFiller = 4;

// The rows appended straight into a table of the given columns, in their order. Reading the
// rows' values is bound by reading scattered memory, so chunks are filled on several threads at
// once; the appender takes them one after another.
void append_rows(duck::Connection& connection, const std::string& table, const std::vector<const Json*>& rows,
                 const std::vector<RowColumn>& columns, const std::vector<std::uint32_t>& key_columns) {
  std::string definition;
  std::vector<duck::ChunkColumn> kinds;
  for (const auto& column : columns) {
    if (!definition.empty()) definition += ", ";
    definition += q(column.name) + " " + duck_type_of(column.type);
    kinds.push_back(chunk_column_of(column.type));
  }
  connection.execute("CREATE OR REPLACE TABLE " + q(table) + " (" + definition + ")");
  duck::ChunkAppender appender(connection, table);

  const std::size_t per_chunk = duck::RowChunk::capacity();
  const std::size_t chunk_count = (rows.size() + per_chunk - 1) / per_chunk;
  // Where each chunk's keys start in key_columns.
  std::vector<std::size_t> key_start(chunk_count, 0);
  for (std::size_t r = 0, keys = 0; r < rows.size(); keys += rows[r++]->size()) {
    if (r % per_chunk == 0) key_start[r / per_chunk] = keys;
  }
  const std::size_t hardware = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t fillers = std::max<std::size_t>(1, std::min({kMostFillers, hardware, chunk_count / kChunksPerFiller}));
  const std::size_t wave = fillers * kChunksPerFiller;
  std::vector<duck::RowChunk> chunks;
  for (std::size_t i = 0; i < std::min(wave, chunk_count); ++i) chunks.emplace_back(kinds);

  for (std::size_t first = 0; first < chunk_count; first += wave) {
    const std::size_t in_wave = std::min(wave, chunk_count - first);
    for_each_on_threads(in_wave, fillers, [&](std::size_t slot) {
      const std::size_t chunk = first + slot;
      const std::size_t begin = chunk * per_chunk;
      fill_chunk(chunks[slot], rows, begin, std::min(rows.size(), begin + per_chunk), columns,
                 key_columns.data() + key_start[chunk]);
    });
    for (std::size_t slot = 0; slot < in_wave; ++slot) appender.append(chunks[slot]);
  }
  appender.close();
}

// Through the JSON reader: the rows written as newline-delimited JSON, read back with all of
// the reader's inference.
void read_through_file(duck::Connection& connection, const std::string& table, const std::vector<const Json*>& rows,
                       const fs::path& run_dir) {
  FileRemover file{run_dir / random_name()};
  {
    std::ofstream out(file.path, std::ios::binary);
    if (!out) throw std::runtime_error("could not write the rows file " + file.path.string());
    for (const Json* row : rows) out << row->dump(-1, ' ', false, Json::error_handler_t::replace) << '\n';
    out.flush();
    if (!out) throw std::runtime_error("could not write the rows file " + file.path.string());
  }
  const std::string create = "CREATE OR REPLACE TABLE " + q(table) + " AS SELECT * FROM read_json(" +
                             reader_path_lit(file.path.string()) +
                             ", format='newline_delimited', union_by_name=true, sample_size=-1, "
                             "maximum_object_size=67108864";
  try {
    connection.execute(create + ")");
    return;
  } catch (const duck::Error&) {
  }
  try {
    // The reader picks one date and one timestamp format for all columns, so two columns of
    // timestamps written differently fail above: such texts then stay texts.
    connection.execute(create + ", dateformat='iso', timestampformat='iso')");
    return;
  } catch (const duck::Error&) {
  }
  // Shapes the reader cannot type: keep nested values as JSON text.
  connection.execute(create + ", maximum_depth=1)");
}

template <typename Range>
void load_range(duck::Connection& connection, const std::string& table, const Range& rows, const fs::path& run_dir) {
  std::vector<const Json*> objects;
  for (const auto& row : rows) {
    if (row.is_object()) objects.push_back(&row);
  }
  if (objects.empty()) {
    connection.execute("CREATE OR REPLACE TABLE " + q(table) + " AS SELECT 1 AS " + kPlaceholderColumn +
                       " WHERE false");
    return;
  }
  // Rows of plain columns go straight in, typed as the reader would type them; anything the
  // reader must work out itself goes through it.
  std::vector<std::uint32_t> key_columns;
  if (const auto columns = plain_row_columns(objects, &key_columns)) {
    try {
      append_rows(connection, table, objects, *columns, key_columns);
      return;
    } catch (const duck::Error&) {
      // Names or values the database takes otherwise than foreseen: the reader decides.
    }
  }
  read_through_file(connection, table, objects, run_dir);
}

}  // namespace

void load_rows(duck::Connection& connection, const std::string& table, const Json& rows, const fs::path& run_dir) {
  if (!rows.is_array()) {
    load_range(connection, table, std::vector<Json>{}, run_dir);
    return;
  }
  load_range(connection, table, rows, run_dir);
}

void load_rows(duck::Connection& connection, const std::string& table, const std::vector<Json>& rows,
               const fs::path& run_dir) {
  load_range(connection, table, rows, run_dir);
}

}  // namespace vt::dataprep
