/*
 * Turns JSON values, names and type words into pieces of SQL text, keeping no state beyond
 * constant tables. Values first become plain text through text_form; from there lit quotes that
 * text, while is_number decides whether it may go in unquoted through number_sql or number_item.
 * condition sits on top: sql_operator maps the user's comparison word to a fixed SQL word, the
 * column's type picks how the value is written, and the pieces are joined into one expression. The
 * unquoted writers do not check their input themselves, so the is_number test has to come first.
 */
#include "dataprep/engine/sql_build.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <utility>
#include <vector>

#include "common/text.hpp"

namespace vt::dataprep {

namespace {

// substr shortens the count when text is shorter than prefix, so a short text compares unequal
// instead of reading past its end.
bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

std::string replace_all(std::string_view text, char from, std::string_view to) {
  std::string out;
  for (char c : text) {
    if (c == from) {
      out += to;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// A float as the shortest text that reads back as the same value: fixed notation for exponents
// -4..15 (with at least one decimal), scientific otherwise ("1e+16", "1.5e-05").
std::string double_text(double value) {
  // NaN and infinity must leave here, because their to_chars text has no "e" and the split below
  // depends on finding one.
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  std::array<char, 64> buffer{};
  // The shortest scientific form of a double needs at most 24 characters, so the 64-byte buffer
  // cannot run out and ec needs no test.
  auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::scientific);
  std::string sci(buffer.data(), end);
  const auto e = sci.find('e');
  const int exponent = std::atoi(sci.c_str() + e + 1);
  // Collects the significant digits without sign or point; the exponent alone then decides where
  // the point goes. 1234.5 arrives as "1.2345e+03", which gives digits "12345" and exponent 3.
  std::string digits;
  bool negative = false;
  for (std::size_t i = 0; i < e; ++i) {
    if (sci[i] == '-') negative = true;
    if (sci[i] >= '0' && sci[i] <= '9') digits.push_back(sci[i]);
  }
  if (exponent < -4 || exponent >= 16) return sci;
  std::string out = negative ? "-" : "";
  if (exponent < 0) {
    // Exponent -4 puts three zeros after the point: 0.00015 is "1.5e-04", so "0." + "000" + "15".
    out += "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
  } else {
    // The number of digits before the point. With 100.0 the digits are "1" and whole is 3, so two
    // zeros and ".0" are added; with 1234.5 whole is 4, which splits "12345" into "1234" and "5".
    const auto whole = static_cast<std::size_t>(exponent) + 1;
    if (digits.size() <= whole) {
      out += digits + std::string(whole - digits.size(), '0') + ".0";
    } else {
      out += digits.substr(0, whole) + "." + digits.substr(whole);
    }
  }
  return out;
}

// digits separated by single underscores; advances `i`.
bool digit_part(std::string_view s, std::size_t& i) {
  if (i >= s.size() || s[i] < '0' || s[i] > '9') return false;
  ++i;
  while (i < s.size()) {
    if (s[i] >= '0' && s[i] <= '9') {
      // An underscore is consumed only together with the digit after it. In "1_" or "1__0" the
      // scan stops after the 1 and still returns true, so the caller must check what is left over.
      ++i;
    } else if (s[i] == '_' && i + 1 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '9') {
      i += 2;
    } else {
      break;
    }
  }
  return true;
}

// Expects the sign to be removed already; "-inf" itself is not recognised here.
bool is_special_number(std::string_view unsigned_text) {
  const std::string word = text::ascii_lower(unsigned_text);
  return word == "inf" || word == "infinity" || word == "nan";
}

// Walks the text once with a shared index: sign, whole digits, fraction, exponent. At least one
// digit is needed beside the point, so "5." and ".5" pass and "." fails.
bool reads_as_number(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  if (is_special_number(s.substr(i))) return true;
  bool whole = digit_part(s, i);
  bool fraction = false;
  if (i < s.size() && s[i] == '.') {
    ++i;
    fraction = digit_part(s, i);
  }
  if (!whole && !fraction) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    // Once an "e" is seen its digits are required, so "1e" and "1e+" are not numbers.
    if (!digit_part(s, i)) return false;
  }
  // Leftover characters mean the text only began like a number, as in "12abc", "0x10" or "1_".
  return i == s.size();
}

// Call only for text whose unsigned part passed is_special_number: any word other than "nan" is
// taken as infinity. The sign of a NaN is dropped.
std::string special_sql(std::string_view text) {
  const bool negative = !text.empty() && text[0] == '-';
  const std::string word = text::ascii_lower(text.substr(!text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0));
  if (word == "nan") return "'nan'::DOUBLE";
  return negative ? "'-inf'::DOUBLE" : "'inf'::DOUBLE";
}

// An IN item of a numeric column: a fraction or exponent as its shortest decimal form, a whole
// number as its exact digits (never rounded through a double).
std::string number_item(const std::string& text) {
  // Length of the sign, 0 or 1. It stays valid for plain below, since only underscores are removed
  // there and the sign comes first.
  const std::size_t body = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
  if (is_special_number(std::string_view(text).substr(body))) return special_sql(text);
  std::string plain;
  // strtod does not understand digit separators and would stop at the first one, reading "1_000.5"
  // as 1.
  for (char c : text) {
    if (c != '_') plain.push_back(c);
  }
  if (plain.find_first_of(".eE") != std::string::npos) {
    const double value = std::strtod(plain.c_str(), nullptr);
    // A finite-looking text can overflow, such as "1e999". double_text would return a bare inf,
    // which SQL reads as a name, so a typed literal is needed.
    if (std::isinf(value)) return value > 0 ? "'inf'::DOUBLE" : "'-inf'::DOUBLE";
    return double_text(value);
  }
  const bool negative = plain[0] == '-';
  std::string digits = plain.substr(body);
  // Leading zeros and a plus sign are dropped: "+007" becomes "7". All zeros leave nothing to find
  // and become "0", and the sign test below turns "-0" into "0" as well.
  const auto first = digits.find_first_not_of('0');
  digits = first == std::string::npos ? "0" : digits.substr(first);
  return (negative && digits != "0" ? "-" : "") + digits;
}

// Keys must be upper case with single spaces and no underscores, because sql_operator brings its
// input to that form before comparing. The right-hand words are compared literally in condition,
// so a change to one must be made there too. The negated text tests must stay "NOT " plus the
// positive word.
const std::vector<std::pair<std::string, std::string>>& comparison_table() {
  static const std::vector<std::pair<std::string, std::string>> table = {
      {"EQUALS", "="}, {"=", "="}, {"==", "="}, {"IS", "="},
      {"DOES NOT EQUAL", "!="}, {"!=", "!="}, {"<>", "!="}, {"NOT EQUALS", "!="}, {"IS NOT", "!="},
      {"LESS THAN", "<"}, {"<", "<"},
      {"LESS THAN OR EQUAL TO", "<="}, {"<=", "<="},
      {"GREATER THAN", ">"}, {">", ">"},
      {"GREATER THAN OR EQUAL TO", ">="}, {">=", ">="},
      {"CONTAINS", "CONTAINS"}, {"DOES NOT CONTAIN", "NOT CONTAINS"},
      {"STARTS WITH", "STARTS WITH"}, {"DOES NOT START WITH", "NOT STARTS WITH"},
      {"ENDS WITH", "ENDS WITH"}, {"DOES NOT END WITH", "NOT ENDS WITH"},
      {"IN", "IN"}, {"NOT IN", "NOT IN"},
      {"IS NULL", "IS NULL"}, {"IS NOT NULL", "IS NOT NULL"},
      {"IS EMPTY", "IS EMPTY"}, {"IS NOT EMPTY", "IS NOT EMPTY"},
      {"MATCHES", "MATCHES"}, {"BETWEEN", "BETWEEN"},
  };
  return table;
}

// The items of an IN list or the bounds of BETWEEN: a list as it is, else the text form split
// at every "," with each piece trimmed.
std::vector<Json> list_items(const Json& value) {
  std::vector<Json> items;
  if (value.is_array()) {
    for (const auto& item : value) items.push_back(item);
    return items;
  }
  const std::string text = text_form(value);
  std::size_t start = 0;
  while (true) {
    const auto comma = text.find(',', start);
    items.emplace_back(text::trim(std::string_view(text).substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return items;
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += separator;
    out += parts[i];
  }
  return out;
}

}  // namespace

std::string text_form(const Json& value) {
  switch (value.type()) {
    case Json::value_t::string: return value.get<std::string>();
    case Json::value_t::boolean: return value.get<bool>() ? "True" : "False";
    case Json::value_t::number_integer: return std::to_string(value.get<std::int64_t>());
    // Unsigned values have their own case so that those above the signed 64-bit maximum print with
    // their full digits instead of turning negative.
    case Json::value_t::number_unsigned: return std::to_string(value.get<std::uint64_t>());
    case Json::value_t::number_float: return double_text(value.get<double>());
    case Json::value_t::null:
    case Json::value_t::discarded: return "";
    default: return value.dump();
  }
}

std::string repr_text(const Json& value) {
  if (value.is_null()) return "None";
  if (!value.is_string()) return text_form(value);
  const std::string& text = value.get_ref<const std::string&>();
  // Double quotes are used only when the text holds a single quote and no double quote: it's is
  // shown as "it's". With both kinds present, single quotes are used and the inner ones get a
  // backslash.
  const char quote = text.find('\'') != std::string::npos && text.find('"') == std::string::npos ? '"' : '\'';
  std::string out(1, quote);
  for (char c : text) {
    // char may be signed, so the byte is converted before the range test and the table lookup.
    // Bytes from 0x80 up, as in UTF-8 letters, pass through unchanged.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\' || c == quote) {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (byte < 0x20 || byte == 0x7F) {
      static const char* hex = "0123456789abcdef";
      out += "\\x";
      // High half of the byte first, then the low half: byte 0x1b is written as \x1b.
      out += hex[byte >> 4];
      out += hex[byte & 15];
    } else {
      out += c;
    }
  }
  out += quote;
  return out;
}

std::string q(std::string_view name) {
  std::string quoted(1, '"');
  // Doubling an inner quote keeps it part of the name; a single one would end the identifier early
  // and leave the rest to be read as SQL.
  quoted += replace_all(name, '"', "\"\"");
  quoted += '"';
  return quoted;
}
std::string q(const Json& name) { return q(text_form(name)); }

// Each dot separates, so a.b gives "a"."b" and a name that itself contains a dot cannot be passed
// here; use q for that. An empty path gives one empty quoted name.
std::string qpath(std::string_view path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    const auto dot = path.find('.', start);
    parts.push_back(q(path.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start)));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return join(parts, ".");
}

std::string lit(const Json& value) {
  // Tested before text_form, which would turn null into empty text and so lose the difference
  // between NULL and ''.
  if (value.is_null()) return "NULL";
  std::string quoted(1, '\'');
  quoted += replace_all(text_form(value), '\'', "''");
  quoted += '\'';
  return quoted;
}

std::string reader_path_lit(const std::string& path) {
  std::string literal;
  literal.reserve(path.size());
  for (char c : path) {
    // A closing bracket needs no wrapping, since it has no special meaning without an opening one:
    // a[1].csv becomes 'a[[]1].csv'.
    if (c == '*' || c == '?' || c == '[') {
      literal += '[';
      literal += c;
      literal += ']';
    } else {
      literal += c;
    }
  }
  return lit(Json(literal));
}

// Works on the text form, so the JSON string " 12 " counts as a number, while a boolean, whose
// text is "True" or "False", does not.
bool is_number(const Json& value) {
  if (value.is_null()) return false;
  return reads_as_number(text::trim(text_form(value)));
}

// The result goes into SQL without quotes, so is_number must have accepted the value first; any
// other text would become part of the statement itself.
std::string number_sql(const Json& value) {
  const std::string text = text::trim(text_form(value));
  const std::size_t body = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
  if (is_special_number(std::string_view(text).substr(body))) return special_sql(text);
  return text;
}

bool is_numeric_type(std::string_view type) {
  static const std::array<std::string_view, 13> numeric = {"TINYINT",  "SMALLINT",  "INTEGER", "BIGINT", "HUGEINT",
                                                           "UTINYINT", "USMALLINT", "UINTEGER", "UBIGINT", "DOUBLE",
                                                           "FLOAT",    "REAL",      "DECIMAL"};
  const std::string name = text::ascii_upper(type);
  for (auto prefix : numeric) {
    if (starts_with(name, prefix)) return true;
  }
  return false;
}

// The order of tests matters. Nested types come first because their names can begin with a scalar
// type: "DOUBLE[]" must be an array before the prefix test calls it a double. A list of structs
// starts with STRUCT and so is an object.
std::string normalize_type(std::string_view type) {
  const std::string name = text::ascii_upper(type);
  if (starts_with(name, "STRUCT") || starts_with(name, "MAP") || starts_with(name, "JSON")) return "object";
  if ((name.size() >= 2 && name.compare(name.size() - 2, 2, "[]") == 0) || starts_with(name, "LIST")) return "array";
  static const std::array<std::string_view, 9> integers = {"TINYINT",  "SMALLINT",  "INTEGER",  "BIGINT", "HUGEINT",
                                                           "UTINYINT", "USMALLINT", "UINTEGER", "UBIGINT"};
  for (auto word : integers) {
    if (name == word) return "integer";
  }
  // Matched by prefix because DECIMAL carries its width and scale, as in DECIMAL(18,3).
  for (std::string_view prefix : {"DOUBLE", "FLOAT", "REAL", "DECIMAL"}) {
    if (starts_with(name, prefix)) return "double";
  }
  if (name == "BOOLEAN") return "boolean";
  if (name == "DATE") return "date";
  if (starts_with(name, "TIMESTAMP")) return "timestamp";
  if (name == "TIME") return "time";
  return "string";
}

std::string duck_type_for(const Json& word) {
  std::string key = text::ascii_lower(text::trim(text_form(word)));
  // An absent or blank type word means text, as does a word that the table below does not hold.
  if (key.empty()) key = "string";
  static const std::vector<std::pair<std::vector<std::string_view>, std::string>> table = {
      {{"string", "str", "text", "varchar"}, "VARCHAR"},
      {{"integer", "int", "long", "bigint", "int64"}, "BIGINT"},
      {{"double", "float", "decimal", "number", "numeric"}, "DOUBLE"},
      {{"boolean", "bool"}, "BOOLEAN"},
      {{"date"}, "DATE"},
      {{"timestamp", "datetime"}, "TIMESTAMP"},
      {{"time"}, "TIME"},
  };
  for (const auto& [words, type] : table) {
    for (auto w : words) {
      if (key == w) return type;
    }
  }
  return "VARCHAR";
}

// Normalises the word, then looks for an exact match, so "IS" cannot catch "IS NULL". For example
// " is_not  null " becomes "IS NOT NULL".
std::optional<std::string> sql_operator(const Json& word) {
  if (word.is_null()) return std::nullopt;
  const std::string raw = replace_all(text::ascii_upper(text_form(word)), '_', " ");
  std::string normal;
  bool pending_space = false;
  for (char c : raw) {
    if (text::is_ascii_space(c)) {
      // A space is only remembered here and written before the next character. Leading spaces are
      // ignored because normal is still empty, and trailing ones are never written.
      pending_space = !normal.empty();
      continue;
    }
    if (pending_space) normal.push_back(' ');
    pending_space = false;
    normal.push_back(c);
  }
  for (const auto& [key, sql] : comparison_table()) {
    if (key == normal) return sql;
  }
  return std::nullopt;
}

// column is pasted in as it stands, so the caller must pass a finished SQL expression, such as a
// name already quoted by q. The special comparisons return early; what reaches the end is equality
// or ordering, the only place where value_sql is used.
std::string condition(const std::string& column, const Json& word, const Json& value, std::string_view type,
                      const std::optional<std::string>& value_sql) {
  const auto op = sql_operator(word);
  if (!op) throw std::invalid_argument("Unknown comparison: " + repr_text(word));
  const bool numeric = is_numeric_type(type);
  const std::string type_name = text::ascii_upper(type);
  const std::string& w = *op;

  if (w == "IS NULL" || w == "IS NOT NULL") return column + " " + w;
  // The cast lets a column of another type be compared with ''; without it the database would try
  // to convert '' to the column's type.
  if (w == "IS EMPTY") return "(" + column + " IS NULL OR CAST(" + column + " AS VARCHAR) = '')";
  if (w == "IS NOT EMPTY") return "(" + column + " IS NOT NULL AND CAST(" + column + " AS VARCHAR) <> '')";

  if (w == "IN" || w == "NOT IN") {
    const std::vector<Json> items = list_items(value);
    bool all_numbers = numeric;
    // One item that is not a number switches the whole list to text literals: 1, 2 gives (1, 2),
    // but 1, x gives ('1', 'x'). A column that is not numeric gets text literals too.
    for (const auto& item : items) all_numbers = all_numbers && is_number(item);
    std::vector<std::string> parts;
    for (const auto& item : items) parts.push_back(all_numbers ? number_item(text::trim(text_form(item))) : lit(item));
    // An empty list is written as (NULL), because IN () is not valid SQL; IN (NULL) is true for no
    // row.
    return column + " " + w + " (" + (parts.empty() ? std::string("NULL") : join(parts, ", ")) + ")";
  }

  if (w == "BETWEEN") {
    const std::vector<Json> bounds = list_items(value);
    // The count is taken after splitting at commas, so "1,000, 2,000" yields four pieces and is
    // refused.
    if (bounds.size() != 2) throw std::invalid_argument("Between needs two values, like 10, 20");
    if (numeric && is_number(bounds[0]) && is_number(bounds[1])) {
      return column + " BETWEEN " + number_sql(bounds[0]) + " AND " + number_sql(bounds[1]);
    }
    return column + " BETWEEN " + lit(bounds[0]) + " AND " + lit(bounds[1]);
  }

  static const std::vector<std::pair<std::string, std::string>> text_tests = {
      {"CONTAINS", "contains"}, {"STARTS WITH", "starts_with"}, {"ENDS WITH", "ends_with"}};
  for (const auto& [sql_word, function] : text_tests) {
    if (w == sql_word || w == "NOT " + sql_word) {
      // Going through text_form first makes a null value search for '' instead of passing NULL to
      // the function. The column is cast because these functions work on text.
      const std::string test = function + "(CAST(" + column + " AS VARCHAR), " + lit(text_form(value)) + ")";
      return w == sql_word ? test : "NOT " + test;
    }
  }

  if (w == "MATCHES") return "regexp_matches(CAST(" + column + " AS VARCHAR), " + lit(value) + ")";

  std::string left = column;
  std::string right;
  if (value_sql) {
    // Used unchanged and without regard to the column's type, so the caller answers for its
    // quoting.
    right = *value_sql;
  } else if (numeric && is_number(value)) {
    right = number_sql(value);
  } else if (type_name == "DATE") {
    right = "CAST(" + lit(value) + " AS DATE)";
  } else if (starts_with(type_name, "TIMESTAMP")) {
    right = "CAST(" + lit(value) + " AS TIMESTAMP)";
  } else if (type_name == "BOOLEAN") {
    const std::string truth = text::ascii_lower(text::trim(text_form(value)));
    // Any other text, including the empty text of null, compares with FALSE.
    right = truth == "true" || truth == "1" || truth == "yes" ? "TRUE" : "FALSE";
  } else {
    right = lit(value);
    // The value is no number, so both sides are compared as text. Otherwise the database would try
    // to convert a value such as 'abc' to the column's type and fail. Ordering then follows text
    // rules, where '10' comes before '9'.
    if (numeric) left = "CAST(" + column + " AS VARCHAR)";
  }
  return left + " " + w + " " + right;
}

}  // namespace vt::dataprep
