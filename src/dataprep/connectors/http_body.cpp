/*
 * Turns a web response into JSON values and finds the records in them. parse_body brings the body
 * to UTF-8, settles the format from the setting or from the content type and the text, and runs
 * the matching JSON, NDJSON, CSV or XML reader. records and take_records then pick a list out of
 * that value, by a path through find_path or by its shape, and add_rows makes an object of each
 * element. links works apart from this chain and reads a link header into addresses keyed by their
 * relation.
 */
#include "dataprep/connectors/http_body.hpp"


#include <cstdio>
#include <optional>
#include <stdexcept>

#include "common/json_io.hpp"
#include "common/json_quick_parse.hpp"
#include "common/text.hpp"
#include "common/utf8.hpp"
#include "dataprep/engine/step_error.hpp"
#include "formats/csv_text.hpp"
#include "formats/text_decoding.hpp"
#include "formats/xml_tree.hpp"

namespace vt::dataprep::web {
namespace {

// The charset parameter of a content type, lower case; "" when none.
std::string charset_of(const std::string& content_type) {
  const std::string lower = vt::text::ascii_lower(content_type);
  const auto at = lower.find("charset=");
  if (at == std::string::npos) return {};
  // 8 is the length of "charset=". The type text/csv; charset="UTF-8"; x=1 gives utf-8.
  std::string value = lower.substr(at + 8);
  value = value.substr(0, value.find(';'));
  return std::string(vt::text::trim_chars(vt::text::trim_view(value), "\"'"));
}

// The body as UTF-8: converted from the declared charset; a body without one is read as UTF-8,
// bytes that are none replaced.
std::string body_text(const std::string& body, const std::string& charset) {
  // ASCII is a subset of UTF-8, so it needs no conversion; a valid body is returned unchanged.
  if (charset.empty() || charset == "utf-8" || charset == "utf8" || charset == "us-ascii")
    return utf8::is_valid(body) ? body : utf8::repair(body);
  return server::decode_charset(body, charset);
}

// The text in single quotes with the escapes a reader expects (\n, \t, \\, \', \xNN).
std::string single_quoted(std::string_view text) {
  std::string out = "'";
  // Unsigned, because with a signed char the bytes of UTF-8 letters would be negative, pass the
  // test for control characters and be escaped.
  for (unsigned char c : text) {
    switch (c) {
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\\': out += "\\\\"; break;
      case '\'': out += "\\'"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char hex[8];
          std::snprintf(hex, sizeof hex, "\\x%02x", c);
          out += hex;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "'";
}

Json ndjson(std::string_view text) {
  Json list = Json::array();
  std::size_t line_number = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = vt::text::trim_view(text.substr(0, end));
    // Blank lines are counted though they are skipped, so the number in the message is the line's
    // place in the response.
    ++line_number;
    if (!line.empty()) {
      auto value = json_io::parse(line);
      if (!value) throw std::runtime_error("line " + std::to_string(line_number) + " of the response is not JSON");
      list.push_back(std::move(*value));
    }
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return list;
}

// The first row that is not blank gives the names, and values stay text. With the header a,b the
// row 1,2,3 becomes {"a":"1","b":"2","column_3":"3"}, and the row 1 becomes {"a":"1","b":null}. Of
// two columns with the same name, the later one's value is kept.
Json csv(std::string_view text) {
  Json list = Json::array();
  std::vector<std::string> names;
  bool first = true;
  server::parse_csv(text, ',', [&](server::CsvRow& row) {
    if (row.empty() || (row.size() == 1 && row[0].empty())) return true;
    if (first) {
      names = row;
      first = false;
      return true;
    }
    Json record = Json::object();
    for (std::size_t i = 0; i < names.size(); ++i) record[names[i]] = i < row.size() ? Json(row[i]) : Json(nullptr);
    // Values beyond the header's names are kept under the column's position, counted from 1.
    for (std::size_t i = names.size(); i < row.size(); ++i) record["column_" + std::to_string(i + 1)] = row[i];
    list.push_back(std::move(record));
    return true;
  });
  return list;
}

// Adds `value` under `name`; a name met again turns the member into the list of its values
// (converted values are never lists themselves, so a list here is always such a list).
void add_member(Json& object, const std::string& name, Json value) {
  if (!object.contains(name)) {
    object[name] = std::move(value);
    return;
  }
  Json& held = object[name];
  // The second value wraps the first in a list, later ones are appended: <a>1</a><a>2</a> under
  // one parent gives "a": ["1","2"].
  if (!held.is_array()) held = Json::array({std::move(held)});
  held.push_back(std::move(value));
}

// An element without children or attributes becomes its trimmed text. With attributes it becomes
// an object with the text under "text": <p id="7">x</p> gives {"id":"7","text":"x"}. With
// children, attributes and children are members of one object, sharing a list when names meet, and
// the element's own text is not kept.
Json xml_value(const xml::Element& element) {
  if (element.children.empty()) {
    const std::string text = vt::text::trim(element.text);
    if (element.attributes.empty()) return text;
    Json object = Json::object();
    for (const auto& [name, value] : element.attributes) add_member(object, name, value);
    add_member(object, "text", text);
    return object;
  }
  Json object = Json::object();
  for (const auto& [name, value] : element.attributes) add_member(object, name, value);
  for (const auto& child : element.children) add_member(object, child.name, xml_value(child));
  return object;
}

Json xml_rows(std::string_view text) {
  const auto root = xml::parse_xml(text);
  if (!root)
    throw std::runtime_error("the XML response could not be read (it is not well-formed, or it declares a document type)");
  // The root's name does not appear in the result, so a records path starts at the root's children
  // or attributes.
  return xml_value(*root);
}

std::string first_line(std::string_view text) { return std::string(text.substr(0, text.find('\n'))); }

// Reads one part of a path ("items", "items[0]", "a[1][2]") from `value`.
const Json* step(const Json& value, std::string_view part) {
  // Until the brackets prove to be indexes, the whole part counts as the key; a member really
  // named "a[x]" is therefore still found.
  std::string_view key = part;
  std::vector<std::size_t> indexes;
  const std::size_t open = part.find('[');
  if (open != std::string_view::npos && part.back() == ']') {
    bool digits_only = true;
    std::vector<std::size_t> found;
    std::string_view rest = part.substr(open);
    while (!rest.empty() && digits_only) {
      const std::size_t close = rest.find(']');
      // `close == 1` is an empty pair "[]", which is no index.
      if (rest.front() != '[' || close == std::string_view::npos || close == 1) {
        digits_only = false;
        break;
      }
      const std::string_view digits = rest.substr(1, close - 1);
      for (char c : digits)
        if (c < '0' || c > '9') digits_only = false;
      // 18 digits always fit in 64 bits, while stoull could throw on longer numbers. SIZE_MAX lies
      // beyond any list, so such an index finds nothing.
      if (digits_only) found.push_back(digits.size() > 18 ? SIZE_MAX : std::stoull(std::string(digits)));
      rest.remove_prefix(close + 1);
    }
    if (digits_only) {
      // "a[1][2]" gives the key "a" and the indexes 1 and 2; "[0]" gives an empty key, and the
      // index applies to `value` itself.
      key = part.substr(0, open);
      indexes = std::move(found);
    }
  }
  const Json* at = &value;
  if (!key.empty()) {
    if (!at->is_object()) return nullptr;
    const auto member = at->find(std::string(key));
    if (member == at->end()) return nullptr;
    at = &*member;
  }
  for (std::size_t index : indexes) {
    // The list test comes first because an object also has a size but cannot be read by number.
    if (!at->is_array() || index >= at->size()) return nullptr;
    at = &(*at)[index];
  }
  return at;
}

// The records found by shape when no path is given.
std::vector<Json> records_by_shape(const Json& data) {
  if (data.is_array()) return std::vector<Json>(data.begin(), data.end());
  if (!data.is_object()) return {};
  const Json* longest = nullptr;
  for (const auto& [key, value] : data.items()) {
    // An empty list stays a candidate: {"items": [], "total": 0} gives no records, where otherwise
    // the object itself would be returned as one.
    if (!value.is_array() || (!value.empty() && !value.front().is_object())) continue;
    // Strictly longer, so the first of equally long lists is kept.
    if (!longest || value.size() > longest->size()) longest = &value;
  }
  if (longest) return std::vector<Json>(longest->begin(), longest->end());
  for (const auto& [key, value] : data.items()) {
    if (!value.is_object()) continue;
    std::vector<Json> inner = records_by_shape(value);
    // A lone record equal to `value` is the fallback at the end of this function, meaning nothing
    // was found inside. {"user": {"id": 1}} is therefore returned whole, while {"data": {"items":
    // [{"id": 1}]}} gives the items.
    if (!inner.empty() && !(inner.size() == 1 && inner.front() == value)) return inner;
  }
  return {data};
}

}  // namespace

Json parse_body(const http::Response& response, const std::string& format) {
  const std::string content_type = vt::text::ascii_lower(response.header("Content-Type").value_or(""));
  const std::string text = body_text(response.body, charset_of(content_type));
  std::string kind = vt::text::ascii_lower(vt::text::trim(format));
  if (kind.empty()) kind = "auto";
  if (kind == "auto") {
    const std::string_view trimmed = vt::text::trim_view(text);
    if (content_type.find("json") != std::string::npos) {
      // "ndjson" and "jsonl" both contain "json", so they have to be told apart inside this
      // branch.
      kind = content_type.find("ndjson") != std::string::npos || content_type.find("jsonl") != std::string::npos
                 ? "ndjson"
                 : "json";
    } else if (content_type.find("csv") != std::string::npos ||
               (content_type.find("text/plain") != std::string::npos &&
                first_line(text).find(',') != std::string::npos)) {
      // Plain text counts as CSV only with a comma in its first line; without one it goes on to
      // the tests below.
      kind = "csv";
    } else if (content_type.find("xml") != std::string::npos || (!trimmed.empty() && trimmed.front() == '<')) {
      // Reached by a content type naming XML, and by any other type not settled above whose text
      // starts with "<".
      kind = "xml";
    } else {
      kind = "json";
    }
  }
  if (kind == "json") {
    if (auto value = json_io::parse_quickly(text)) return std::move(*value);
    const std::string_view trimmed = vt::text::trim_view(text);
    // Several objects on lines of their own are not one JSON document, so {"a":1} followed by
    // {"a":2} fails the parse above and is read here line by line. A broken document spread over
    // lines also comes this way and is reported by line number.
    if (trimmed.find('\n') != std::string_view::npos && !trimmed.empty() && trimmed.front() == '{') return ndjson(text);
    throw StepError("The response is not JSON. First characters: " + single_quoted(utf8::first_chars(trimmed, 80)));
  }
  if (kind == "ndjson") return ndjson(text);
  if (kind == "csv") return csv(text);
  if (kind == "xml") return xml_rows(text);
  throw StepError("Unknown response format '" + vt::text::trim(format) + "'.");
}

// Walks the path part by part and returns a pointer into `value`, valid only while that value
// lives unchanged, or nullptr when a part is missing. An empty path or "$" gives `value` itself.
// "$.data.items[0]" is read as "data", then "items[0]".
const Json* find_path(const Json& value, std::string_view path) {
  std::string_view rest = vt::text::trim_view(path);
  if (!rest.empty() && rest.front() == '$') rest.remove_prefix(1);
  while (!rest.empty() && rest.front() == '.') rest.remove_prefix(1);
  const Json* current = &value;
  while (!rest.empty()) {
    // A "." inside square brackets belongs to the part.
    std::size_t end = 0;
    int depth = 0;
    for (; end < rest.size(); ++end) {
      if (rest[end] == '[') ++depth;
      // A stray "]" must not take the depth below 0, or later dots would no longer separate parts.
      if (rest[end] == ']' && depth > 0) --depth;
      if (rest[end] == '.' && depth == 0) break;
    }
    const std::string_view part = rest.substr(0, end);
    // Skips the dot as well; the minimum keeps the last part, which has no dot after it, from
    // going past the end.
    rest.remove_prefix(std::min(end + 1, rest.size()));
    // Doubled and trailing dots are ignored: "a..b" reads as "a.b".
    if (part.empty()) continue;
    current = step(*current, part);
    if (!current) return nullptr;
  }
  return current;
}

// A missing path and a JSON null both give null; use find_path where the difference matters.
Json get_path(const Json& value, std::string_view path) {
  const Json* found = find_path(value, path);
  return found ? *found : Json(nullptr);
}

// A given path is final: when it leads to nothing or to a plain value the result is empty, without
// a search by shape.
std::vector<Json> records(const Json& data, const std::string& records_path) {
  if (vt::text::trim(records_path).empty()) return records_by_shape(data);
  const Json* found = find_path(data, records_path);
  if (found && found->is_array()) return std::vector<Json>(found->begin(), found->end());
  if (found && found->is_object()) return {*found};
  return {};
}

std::vector<Json> take_records(Json& data, const std::string& records_path) {
  const Json* found = vt::text::trim(records_path).empty() ? nullptr : find_path(data, records_path);
  // Only a list inside `data` is moved out. A path such as "$" that leads to `data` itself, a
  // single object and a search by shape go through records, which copies. Casting const away below
  // is allowed because `data` is not const.
  if (found && found->is_array() && found != &data) {
    // The list is moved out; it stays in the answer as a list of nulls.
    Json& list = const_cast<Json&>(*found);
    std::vector<Json> out;
    out.reserve(list.size());
    // The elements are moved one by one so that the list keeps its length in `data`.
    for (Json& record : list) out.push_back(std::move(record));
    return out;
  }
  return records(data, records_path);
}

// Appends to what `rows` already holds. A record that is no object is wrapped so that each row has
// named columns: 5 becomes {"value": 5}.
void add_rows(std::vector<Json>& rows, std::vector<Json>&& records) {
  for (Json& record : records) {
    if (record.is_object()) {
      rows.push_back(std::move(record));
    } else {
      rows.push_back(Json{{"value", std::move(record)}});
    }
  }
}

// Reads entries such as </p?page=2>; rel="next", which gives "next" -> "/p?page=2". Entries
// without an address in angle brackets at the start, or without parameters, are skipped.
std::map<std::string, std::string> links(std::string_view header) {
  std::map<std::string, std::string> found;
  std::size_t start = 0;
  while (start <= header.size()) {
    const std::size_t comma = header.find(',', start);
    const std::string_view piece =
        vt::text::trim_view(header.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    // Moved on before the checks, because each `continue` below would otherwise read the same
    // piece forever. One past the size ends the loop.
    start = comma == std::string_view::npos ? header.size() + 1 : comma + 1;
    const std::size_t open = piece.find('<');
    const std::size_t close = piece.find('>');
    if (open != 0 || close == std::string_view::npos) continue;
    const std::size_t semi = piece.find(';', close);
    if (semi == std::string_view::npos) continue;
    const std::string address(piece.substr(1, close - 1));
    std::string_view params = piece.substr(semi + 1);
    while (!params.empty()) {
      const std::size_t next = params.find(';');
      std::string_view param = vt::text::trim_view(params.substr(0, next));
      params = next == std::string_view::npos ? std::string_view() : params.substr(next + 1);
      const std::size_t eq = param.find('=');
      if (eq == std::string_view::npos) continue;
      // The parameter's name matches in any case, while its value keeps its spelling as a key.
      if (vt::text::ascii_lower(vt::text::trim_view(param.substr(0, eq))) != "rel") continue;
      const std::string rel(vt::text::trim_view(vt::text::trim_chars(vt::text::trim_view(param.substr(eq + 1)), "\"")));
      // A relation met again replaces the earlier address.
      found[rel] = address;
    }
  }
  return found;
}

}  // namespace vt::dataprep::web
