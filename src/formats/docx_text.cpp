#include "formats/docx_text.hpp"

#include "common/utf8.hpp"
#include "formats/xlsx_package.hpp"

namespace vt::server {
namespace {

// Unpacked size of one part at most: a guard against archives that unpack without end.
constexpr std::uint64_t kPartLimit = std::uint64_t{256} << 20;

// The main document part named by the package relationships, "word/document.xml" by default.
std::string main_part(xlsx::Archive& archive) {
  const std::string fallback = "word/document.xml";
  if (!archive.contains("_rels/.rels")) return fallback;
  xlsx::XmlStream rels(archive, "_rels/.rels", kPartLimit);
  while (rels.next()) {
    if (!rels.is_start() || rels.name() != "Relationship") continue;
    const std::string type = rels.attribute("Type").value_or("");
    const std::string suffix = "/officeDocument";
    if (type.size() < suffix.size() ||
        type.compare(type.size() - suffix.size(), suffix.size(), suffix) != 0)
      continue;
    std::string target = rels.attribute("Target").value_or("");
    while (!target.empty() && target.front() == '/') target.erase(0, 1);
    if (!target.empty() && archive.contains(target)) return target;
  }
  return fallback;
}

}  // namespace

std::string docx_text(const std::filesystem::path& path, std::size_t limit) {
  xlsx::Archive archive(path);
  xlsx::XmlStream xml(archive, main_part(archive), kPartLimit);
  std::string out;
  std::string paragraph;
  bool any = false;
  int runs = 0;  // open runs: tabs and breaks count only there (w:tabs holds tab stops too)
  auto end_paragraph = [&] {
    if (any) out += '\n';
    out += paragraph;
    paragraph.clear();
    any = true;
  };
  // Characters are never fewer than a quarter of the bytes, so past this size the text is
  // surely longer than the limit.
  const std::size_t enough_bytes = limit > (out.max_size() / 8) ? out.max_size() / 2 : limit * 4;
  while (out.size() <= enough_bytes && xml.next()) {
    const std::string_view name = xml.name();
    if (xml.is_start()) {
      if (name == "Fallback") {
        // The same content as the alternative before it, for older readers.
        xml.skip_element();
      } else if (name == "r") {
        if (!xml.is_empty_element()) ++runs;
      } else if (runs > 0 && name == "t") {
        paragraph += xml.element_text();
      } else if (runs > 0 && name == "tab") {
        paragraph += '\t';
      } else if (runs > 0 && (name == "br" || name == "cr")) {
        paragraph += '\n';
      } else if (name == "p") {
        // A paragraph inside another one (a text box) ends the text gathered so far.
        if (!paragraph.empty()) end_paragraph();
        if (xml.is_empty_element()) end_paragraph();
      }
    } else if (xml.is_end() && name == "r") {
      if (runs > 0) --runs;
    } else if (xml.is_end() && name == "p") {
      end_paragraph();
    }
  }
  return utf8::first_chars(utf8::repair(out), limit);
}

}  // namespace vt::server
