/*
 * Finds a workbook's parts by following relationships from the package root to the workbook part,
 * then on to worksheets, styles and shared strings. The constructor loads the sheet list, the date
 * kind of each cell style and the shared strings into Impl; rows are streamed afresh from the
 * sheet's part on each for_each_row call. There read_cell gathers a cell's raw pieces and
 * make_cell turns them into type, text and number with the help of those tables. xlsx_tabs sits on
 * top and collects the text of non-blank rows. The parsing helpers share their caller's stream, so
 * a helper that reads an element must not run past that element's end.
 */
#include "formats/xlsx_reader.hpp"

#include <algorithm>
#include <charconv>
#include <map>

#include "common/text.hpp"
#include "formats/xlsx_package.hpp"
#include "formats/xlsx_values.hpp"

namespace vt::xlsx {
namespace {

// Transitional and strict spreadsheet files name relationships in different namespaces.
constexpr const char* kRelationshipNamespaces[] = {
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships",
    "http://purl.oclc.org/ooxml/officeDocument/relationships",
};

struct Relationship {
  std::string type;    // the type URI's last segment: "worksheet", "styles", ...
  std::string target;  // the part's name inside the archive
};

struct SheetPart {
  std::string name;
  std::string part;
};

// Keeps the trailing slash so that callers can append a name directly: "xl/workbook.xml" gives
// "xl/", and a name without a slash gives "".
std::string directory_of(std::string_view part) {
  const auto slash = part.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(part.substr(0, slash + 1));
}

// Maps "xl/workbook.xml" to "xl/_rels/workbook.xml.rels". An empty part stands for the package
// itself and gives "_rels/.rels", which find_workbook_part relies on.
std::string relationships_part_of(std::string_view part) {
  const auto slash = part.rfind('/');
  const std::string_view file = slash == std::string_view::npos ? part : part.substr(slash + 1);
  return directory_of(part) + "_rels/" + std::string(file) + ".rels";
}

// A relationship target is relative to the source part's folder, or absolute from the
// package root ("/xl/worksheets/sheet1.xml"); "." and ".." segments are folded away.
std::string resolve_target(const std::string& base_dir, std::string_view target) {
  // With base "xl/" and target "../media/./a.xml" this is "xl/../media/./a.xml"; the loop pushes
  // "xl", pops it at "..", drops "." and ends with "media/a.xml".
  const std::string joined =
      target.starts_with('/') ? std::string(target.substr(1)) : base_dir + std::string(target);
  std::vector<std::string> segments;
  std::size_t start = 0;
  while (start <= joined.size()) {
    auto end = joined.find('/', start);
    if (end == std::string::npos) end = joined.size();
    const std::string segment = joined.substr(start, end - start);
    if (segment == "..") {
      // A ".." that would climb above the package root is ignored.
      if (!segments.empty()) segments.pop_back();
    } else if (!segment.empty() && segment != ".") {
      segments.push_back(segment);
    }
    start = end + 1;
  }
  std::string resolved;
  for (const auto& segment : segments) {
    if (!resolved.empty()) resolved += '/';
    resolved += segment;
  }
  return resolved;
}

// Keyed by relationship Id, so a repeated Id keeps its last entry. Entries that lack an attribute
// or point outside the package are left out, and looking one up later fails as if it did not
// exist.
std::map<std::string, Relationship> read_relationships(Archive& archive, const std::string& part,
                                                       std::uint64_t max_bytes) {
  std::map<std::string, Relationship> relationships;
  const std::string rels = relationships_part_of(part);
  // A part without a relationships file simply has none; callers decide whether that is an error.
  if (!archive.contains(rels)) return relationships;
  const std::string base = directory_of(part);
  XmlStream xml(archive, rels, max_bytes);
  while (xml.next()) {
    if (!xml.is_start() || xml.name() != "Relationship") continue;
    const auto id = xml.attribute("Id");
    const auto type = xml.attribute("Type");
    const auto target = xml.attribute("Target");
    if (!id || !type || !target || xml.attribute("TargetMode") == "External") continue;
    // Comparing only the last segment lets the transitional and strict type URIs, which differ in
    // their prefix, match the same short name.
    const auto slash = type->rfind('/');
    relationships[*id] = {slash == std::string::npos ? *type : type->substr(slash + 1),
                          resolve_target(base, *target)};
  }
  return relationships;
}

// Candidates come in Id order, not file order, and one whose target is absent from the archive is
// passed over. The conventional path is tried only after that.
std::string find_workbook_part(Archive& archive, std::uint64_t max_bytes) {
  for (const auto& [id, rel] : read_relationships(archive, "", max_bytes)) {
    if (rel.type == "officeDocument" && archive.contains(rel.target)) return rel.target;
  }
  if (archive.contains("xl/workbook.xml")) return "xl/workbook.xml";
  throw Error("not an xlsx workbook: it holds no workbook part");
}

// A missing attribute compares unequal to both strings and so counts as false.
bool xml_true(const std::optional<std::string>& value) { return value == "1" || value == "true"; }

// Accepts plain decimal digits only: an empty string, a sign, a space, trailing characters as in
// "12a", or a value past 64 bits all give nullopt.
std::optional<std::uint64_t> parse_index(std::string_view text) {
  std::uint64_t value = 0;
  const auto res = std::from_chars(text.data(), text.data() + text.size(), value);
  if (res.ec != std::errc() || res.ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

// The date kind of every cell style (index = a cell's "s" attribute).
std::vector<DateKind> read_style_kinds(Archive& archive, const std::string& part,
                                       std::uint64_t max_bytes) {
  std::map<std::uint64_t, std::string> custom_formats;
  // Number format ids in the order of the cellXfs entries. They are turned into kinds after the
  // whole part is read, so the result does not depend on custom formats coming first.
  std::vector<std::uint64_t> xf_formats;
  XmlStream xml(archive, part, max_bytes);
  // Depth of the open cellXfs element, or -1 outside it. Other lists in the part, such as
  // cellStyleXfs, also hold xf elements, and counting those would shift every style index.
  int cell_xfs_depth = -1;
  while (xml.next()) {
    if (xml.is_end() && xml.name() == "cellXfs") cell_xfs_depth = -1;
    if (!xml.is_start()) continue;
    const auto name = xml.name();
    if (name == "numFmt") {
      const auto id = parse_index(xml.attribute("numFmtId").value_or(""));
      if (id) custom_formats[*id] = xml.attribute("formatCode").value_or("");
    } else if (name == "cellXfs" && !xml.is_empty_element()) {
      // An empty element has no end node, so recording its depth would leave the state set for the
      // rest of the part.
      cell_xfs_depth = xml.depth();
    } else if (name == "xf" && cell_xfs_depth >= 0 && xml.depth() == cell_xfs_depth + 1) {
      // An entry with a missing or malformed id is still pushed, as format 0, to keep later
      // entries at their index.
      xf_formats.push_back(parse_index(xml.attribute("numFmtId").value_or("0")).value_or(0));
    }
  }
  std::vector<DateKind> kinds;
  kinds.reserve(xf_formats.size());
  for (const auto id : xf_formats) {
    // A file may redefine a built-in id; its own code then wins.
    const auto custom = custom_formats.find(id);
    kinds.push_back(custom != custom_formats.end() ? custom_date_kind(custom->second)
                                                   : builtin_date_kind(static_cast<int>(id)));
  }
  return kinds;
}

// The text of a shared or inline string item: its <t> and the <t> of each rich-text run,
// without the phonetic guides (<rPh>) that East Asian files add.
std::string read_string_item(XmlStream& xml) {
  // Expects the stream on the item's start element and leaves it on the matching end, which has
  // the same depth. Runs "ab" and "c" with a phonetic guide between them give "abc".
  std::string text;
  if (xml.is_empty_element()) return text;
  const int item_depth = xml.depth();
  while (xml.next()) {
    if (xml.is_end() && xml.depth() == item_depth) break;
    if (!xml.is_start()) continue;
    if (xml.name() == "rPh") {
      // The guide has <t> children of its own; passing over the whole element keeps them out of
      // the text.
      xml.skip_element();
    } else if (xml.name() == "t") {
      text += xml.element_text();
    }
  }
  return decode_escapes(text);
}

// A cell refers to a string by its position here, so an empty item must still add an entry.
std::vector<std::string> read_shared_strings(Archive& archive, const std::string& part,
                                             std::uint64_t max_bytes) {
  std::vector<std::string> strings;
  XmlStream xml(archive, part, max_bytes);
  while (xml.next()) {
    if (xml.is_start() && xml.name() == "si") strings.push_back(read_string_item(xml));
  }
  return strings;
}

// Leaves number at 0; make_cell sets it afterwards for the types that have one.
Cell text_cell(std::string text, CellType type = CellType::text) {
  Cell cell;
  cell.type = type;
  cell.text = std::move(text);
  return cell;
}

}  // namespace

// Everything below the archive and options is filled by the Workbook constructor and only read
// afterwards.
struct Workbook::Impl {
  Impl(const std::filesystem::path& path, ReadOptions opts) : archive(path), options(opts) {}

  Cell make_cell(const std::string& type, std::uint64_t style,
                 const std::optional<std::string>& value,
                 const std::optional<std::string>& inline_text) const;
  Cell read_cell(XmlStream& xml) const;

  Archive archive;
  ReadOptions options;
  // Runs parallel to names: an index from sheet_names or find_sheet selects the entry here.
  std::vector<SheetPart> sheets;
  std::vector<std::string> names;
  bool date1904 = false;
  std::vector<DateKind> style_kinds;
  // Escapes are already decoded, so make_cell copies an entry as it stands.
  std::vector<std::string> shared_strings;
};

// Picks the cell's form from its "t" attribute. Types not named here share the numeric path with
// "n", and the style matters only on that path.
Cell Workbook::Impl::make_cell(const std::string& type, std::uint64_t style,
                               const std::optional<std::string>& value,
                               const std::optional<std::string>& inline_text) const {
  // Handled before the check for a missing value because this type normally keeps its text in <is>
  // and has no <v>.
  if (type == "inlineStr") {
    if (inline_text) return text_cell(*inline_text);
    return value ? text_cell(*value) : Cell{};
  }
  // From here on the value is known to exist. A formula that yields "" has type "str" and stays a
  // text cell, whereas an empty value of another type makes the cell empty.
  if (!value || (value->empty() && type != "str")) return Cell{};
  if (type == "s") {
    const auto index = parse_index(*value);
    if (!index || *index >= shared_strings.size()) {
      throw Error("a cell refers to shared string " + *value + ", which the workbook lacks");
    }
    return text_cell(shared_strings[*index]);
  }
  if (type == "str") return text_cell(decode_escapes(*value));
  if (type == "e") return text_cell(*value, CellType::error);
  if (type == "b") {
    const bool truth = *value == "1" || *value == "true";
    Cell cell = text_cell(truth ? "True" : "False", CellType::boolean);
    cell.number = truth ? 1 : 0;
    return cell;
  }
  if (type == "d") {
    // An ISO 8601 value stored as such; a time part makes it a date-time.
    std::string iso = *value;
    // "2024-05-01T08:00:00Z" becomes the date-time "2024-05-01T08:00:00", and "2024-05-01" stays a
    // date. The number remains 0, as no serial is computed.
    if (iso.ends_with('Z')) iso.pop_back();
    return text_cell(iso, iso.find('T') == std::string::npos ? CellType::date : CellType::datetime);
  }
  const auto text = number_text(*value);
  // A value that does not parse as a finite number is kept as text instead of failing the whole
  // sheet.
  if (!text) return text_cell(*value);
  Cell cell = text_cell(*text, CellType::number);
  // Parsed a second time because number_text returns only the display form. from_chars rejects a
  // leading '+', so it is stepped over.
  std::from_chars(value->data() + (value->starts_with('+') ? 1 : 0), value->data() + value->size(),
                  cell.number);
  // A style index past the table, or a workbook without styles, means a plain number.
  const DateKind kind = style < style_kinds.size() ? style_kinds[style] : DateKind::none;
  if (kind != DateKind::none) {
    // When the serial cannot be shown as a date, for example a negative time of day, the cell
    // keeps its number type and numeric text.
    if (auto iso = serial_to_iso(cell.number, date1904, kind)) {
      cell.type = kind == DateKind::date       ? CellType::date
                  : kind == DateKind::datetime ? CellType::datetime
                                               : CellType::time;
      cell.text = std::move(*iso);
    }
  }
  return cell;
}

// Expects the stream on the cell's start element and leaves it on the cell's end, so the row loop
// can go on with the next sibling.
Cell Workbook::Impl::read_cell(XmlStream& xml) const {
  // The attributes belong to the current node, so they are read before next() moves off it. A cell
  // without "t" is numeric.
  const std::string type = xml.attribute("t").value_or("n");
  const std::uint64_t style = parse_index(xml.attribute("s").value_or("0")).value_or(0);
  std::optional<std::string> value;
  std::optional<std::string> inline_text;
  if (!xml.is_empty_element()) {
    const int cell_depth = xml.depth();
    while (xml.next()) {
      if (xml.is_end() && xml.depth() == cell_depth) break;
      if (!xml.is_start()) continue;
      if (xml.name() == "v") {
        value = xml.element_text();
      } else if (xml.name() == "is") {
        inline_text = read_string_item(xml);
      } else {
        xml.skip_element();  // the formula itself, extensions
      }
    }
  }
  return make_cell(type, style, value, inline_text);
}

// Order matters: the root relationships name the workbook part, whose own relationships then
// resolve each sheet's id to a part.
Workbook::Workbook(const std::filesystem::path& path, ReadOptions options)
    : impl_(std::make_unique<Impl>(path, options)) {
  auto& archive = impl_->archive;
  const auto max_bytes = options.max_entry_bytes;
  const std::string workbook_part = find_workbook_part(archive, max_bytes);
  const auto relationships = read_relationships(archive, workbook_part, max_bytes);

  XmlStream xml(archive, workbook_part, max_bytes);
  while (xml.next()) {
    if (!xml.is_start()) continue;
    if (xml.name() == "workbookPr") {
      impl_->date1904 = xml_true(xml.attribute("date1904"));
    } else if (xml.name() == "sheet") {
      std::optional<std::string> id;
      // The first namespace that yields an id wins; the other is not consulted after that.
      for (const char* ns : kRelationshipNamespaces) {
        if (!id) id = xml.attribute("id", ns);
      }
      const auto rel = id ? relationships.find(*id) : relationships.end();
      // External targets were dropped while reading the relationships, so a sheet that points to
      // one ends here too.
      if (rel == relationships.end()) {
        throw Error("sheet \"" + xml.attribute("name").value_or("") +
                    "\" has no part in the workbook");
      }
      if (rel->second.type != "worksheet") continue;  // chart and dialog sheets hold no cells
      impl_->sheets.push_back({xml.attribute("name").value_or(""), rel->second.target});
      impl_->names.push_back(impl_->sheets.back().name);
    }
  }
  // Both parts are optional. Without styles, date serials stay plain numbers; without shared
  // strings, the first cell that refers to one throws.
  for (const auto& [id, rel] : relationships) {
    if (rel.type == "styles" && archive.contains(rel.target)) {
      impl_->style_kinds = read_style_kinds(archive, rel.target, max_bytes);
    } else if (rel.type == "sharedStrings" && archive.contains(rel.target)) {
      impl_->shared_strings = read_shared_strings(archive, rel.target, max_bytes);
    }
  }
}

// These are defined here, where Impl is complete, because unique_ptr needs the full type to
// destroy it. A moved-from Workbook holds a null impl_ and may only be destroyed or assigned to.
Workbook::~Workbook() = default;
Workbook::Workbook(Workbook&&) noexcept = default;
Workbook& Workbook::operator=(Workbook&&) noexcept = default;

const std::vector<std::string>& Workbook::sheet_names() const { return impl_->names; }

std::optional<std::size_t> Workbook::find_sheet(std::string_view name) const {
  const auto& names = impl_->names;
  // The comparison is case-sensitive, and the first of several equal names is returned.
  const auto it = std::find(names.begin(), names.end(), name);
  if (it == names.end()) return std::nullopt;
  return static_cast<std::size_t>(it - names.begin());
}

bool Workbook::uses_1904_dates() const { return impl_->date1904; }

void Workbook::for_each_row(std::size_t index,
                            const std::function<bool(std::uint32_t, const Row&)>& visit) {
  const SheetPart& sheet = impl_->sheets.at(index);
  XmlStream xml(impl_->archive, sheet.part, impl_->options.max_entry_bytes);
  // One buffer serves all rows: the visitor's reference is overwritten by the next row, so it must
  // copy what it wants to keep.
  Row row;
  std::uint32_t row_number = 0;
  while (xml.next()) {
    if (!xml.is_start() || xml.name() != "row") continue;
    if (const auto r = xml.attribute("r")) {
      const auto number = parse_index(*r);
      // The range is checked before the cast below, which would otherwise silently cut off high
      // bits.
      if (!number || *number == 0 || *number > UINT32_MAX) {
        throw Error("sheet \"" + sheet.name + "\" has a bad row number \"" + *r + "\"");
      }
      row_number = static_cast<std::uint32_t>(*number);
    } else {
      // A row without a number follows the one before it; the first such row is 1.
      ++row_number;
    }
    row.clear();
    if (!xml.is_empty_element()) {
      const int row_depth = xml.depth();
      std::size_t column = 0;  // 0-based column of the next cell without a reference
      while (xml.next()) {
        if (xml.is_end() && xml.depth() == row_depth) break;
        if (!xml.is_start()) continue;
        if (xml.name() != "c") {
          xml.skip_element();
          continue;
        }
        if (const auto ref = xml.attribute("r")) {
          const auto col = column_of(*ref);
          if (!col)
            throw Error("sheet \"" + sheet.name + "\" has a bad cell reference \"" + *ref + "\"");
          // column_of counts from 1 and the row vector from 0.
          column = *col - 1;
        }
        Cell cell = impl_->read_cell(xml);
        // Empty cells do not grow the row, so it ends at its last non-empty cell. With values only
        // in A and D, the row gets size 4 and B and C are default empty cells.
        if (cell.type != CellType::empty) {
          if (row.size() <= column) row.resize(column + 1);
          row[column] = std::move(cell);
        }
        // Advances past empty cells too, since a following cell without a reference takes the next
        // column.
        ++column;
      }
    }
    if (!visit(row_number, row)) return;
  }
}

std::vector<Tab> xlsx_tabs(const std::filesystem::path& path, const ReadOptions& options) {
  Workbook workbook(path, options);
  std::vector<Tab> tabs;
  std::size_t held = 0;  // cells of the tabs already kept, padding included
  for (std::size_t i = 0; i < workbook.sheet_names().size(); ++i) {
    Tab tab;
    tab.name = workbook.sheet_names()[i];
    std::size_t width = 0;
    workbook.for_each_row(i, [&](std::uint32_t, const Row& row) {
      // all_of is true for an empty range, so rows without cells are dropped here as well.
      if (std::all_of(row.begin(), row.end(), [](const Cell& c) {
            return text::is_blank(c.text, text::Space::unicode_and_separators);
          })) {
        return true;
      }
      // Counted before the row cap is tested; rows past the cap add to this count but are not
      // stored and do not widen the tab.
      ++tab.row_count;
      if (tab.rows.size() < options.max_tab_rows) {
        // With the default cap, 1,300 narrow rows pass, but one more row reaching column 16,384
        // makes 1,301 * 16,384, about 21.3 million cells, and throws before that row is stored.
        width = std::max(width, row.size());
        // One far-right cell widens every row, so the padded size is what memory will hold.
        if (held + (tab.rows.size() + 1) * width > options.max_tab_cells) {
          throw Error("the workbook holds more than " + std::to_string(options.max_tab_cells) +
                      " cells, too many to read at once");
        }
        std::vector<std::string> texts;
        texts.reserve(row.size());
        for (const auto& cell : row) texts.push_back(cell.text);
        tab.rows.push_back(std::move(texts));
      }
      return true;
    });
    // Tests the count rather than the stored rows, so with a row cap of 0 a sheet with content is
    // still returned by name and count.
    if (tab.row_count == 0) continue;
    // Padding waits until the sheet is read because its final width is not known earlier.
    for (auto& row : tab.rows) row.resize(width);
    held += tab.rows.size() * width;
    tabs.push_back(std::move(tab));
  }
  return tabs;
}

}  // namespace vt::xlsx
