/*
 * Parses a page into a libxml2 tree and answers questions about it by walking that tree or by
 * running XPath on it. Removing elements changes the tree in place, so it has to come before the
 * calls whose text should lack them. Text is read from the body where there is one, else from the
 * root, and comes back as copies that do not depend on the tree. The decoding of character
 * references at the end works on plain strings and needs no tree.
 */
#include "formats/html_tree.hpp"

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>

#include <algorithm>
#include <climits>
#include <mutex>
#include <cstdint>

#include "common/utf8.hpp"

namespace vt::html {

// Owns the libxml2 tree. Copies of an HtmlTree share one Doc, so remove_elements on one copy
// changes what the others read, and the tree is freed with the last of them.
struct HtmlTree::Doc {
  xmlDoc* doc = nullptr;
  ~Doc() { xmlFreeDoc(doc); }
};

namespace {

std::string as_string(const xmlChar* text) {
  return text ? std::string(reinterpret_cast<const char*>(text)) : std::string();
}

bool named(const xmlNode* node, std::string_view name) {
  return node->type == XML_ELEMENT_NODE && node->name &&
         name == reinterpret_cast<const char*>(node->name);
}

// Searches depth first through `node`, its later siblings and what lies below them, so the match
// is the first in document order. A null `node` gives null, which covers a tree without a root.
const xmlNode* first_named(const xmlNode* node, std::string_view name) {
  for (; node; node = node->next) {
    if (named(node, name)) return node;
    if (const xmlNode* inside = first_named(node->children, name)) return inside;
  }
  return nullptr;
}

// The outermost elements of those names: what lies inside one goes with it.
void collect_named(xmlNode* node, const std::vector<std::string>& names,
                   std::vector<xmlNode*>& out) {
  for (; node; node = node->next) {
    if (node->type != XML_ELEMENT_NODE) continue;
    const std::string_view name = reinterpret_cast<const char*>(node->name);
    if (std::find(names.begin(), names.end(), name) != names.end()) {
      out.push_back(node);
    } else {
      collect_named(node->children, names, out);
    }
  }
}

// xmlNodeGetContent returns an allocated string that the caller must free, or null, which
// as_string turns into an empty one.
std::string node_text(const xmlNode* node) {
  std::unique_ptr<xmlChar, decltype(xmlFree)> content(xmlNodeGetContent(node), xmlFree);
  return as_string(content.get());
}

xmlNode* text_root(xmlDoc* doc) {
  xmlNode* root = xmlDocGetRootElement(doc);
  if (const xmlNode* body = first_named(root, "body")) return const_cast<xmlNode*>(body);
  return root;
}

}  // namespace

std::optional<HtmlTree> HtmlTree::parse(std::string_view html) {
  // htmlReadMemory takes the length as an int, so a longer text is refused before the cast below
  // could change its size.
  if (html.empty() || html.size() > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
  // libxml2's global set-up must run once before threads parse at the same time.
  static std::once_flag init;
  std::call_once(init, [] { xmlInitParser(); });
  constexpr int kOptions = HTML_PARSE_RECOVER | HTML_PARSE_NONET | HTML_PARSE_NOERROR |
                           HTML_PARSE_NOWARNING | HTML_PARSE_COMPACT;
  auto doc = std::make_shared<Doc>();
  doc->doc = htmlReadMemory(html.data(), static_cast<int>(html.size()), nullptr, "UTF-8", kOptions);
  if (!doc->doc || !xmlDocGetRootElement(doc->doc)) return std::nullopt;
  return HtmlTree(std::move(doc));
}

std::string HtmlTree::title() const {
  const xmlNode* title = first_named(xmlDocGetRootElement(doc_->doc), "title");
  if (!title) return "";
  std::string own;
  for (const xmlNode* c = title->children; c; c = c->next) {
    if (c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) {
      own += as_string(c->content);
    } else {
      break;  // the text before the first child element, as a tree's "text" of an element
    }
  }
  return own;
}

void HtmlTree::remove_elements(const std::vector<std::string>& names) {
  std::vector<xmlNode*> doomed;
  // The list is complete before anything is freed, because the walk follows links that freeing
  // would destroy. Of nested matches only the outer one is listed, so no node is freed twice.
  collect_named(xmlDocGetRootElement(doc_->doc), names, doomed);
  for (xmlNode* node : doomed) {
    // xmlFreeNode does not detach the node; without this step its parent and siblings would keep
    // pointers to freed memory.
    xmlUnlinkNode(node);
    xmlFreeNode(node);
  }
}

std::string HtmlTree::body_text() const {
  const xmlNode* root = text_root(doc_->doc);
  return root ? node_text(root) : "";
}

std::optional<std::vector<std::string>> HtmlTree::texts_at(std::string_view xpath) const {
  xmlNode* root = text_root(doc_->doc);
  if (!root) return std::nullopt;
  std::unique_ptr<xmlXPathContext, decltype(&xmlXPathFreeContext)> context(
      xmlXPathNewContext(doc_->doc), xmlXPathFreeContext);
  if (!context) return std::nullopt;
  // Makes a relative expression such as ".//p" start at the body; one that begins with "/" still
  // starts at the document.
  context->node = root;
  const std::string expression(xpath);
  std::unique_ptr<xmlXPathObject, decltype(&xmlXPathFreeObject)> found(
      xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(expression.c_str()), context.get()),
      xmlXPathFreeObject);
  // An expression that yields a number, string or boolean, such as "count(.//p)", also counts as
  // failed. One that matches no element gives an empty list instead, and attributes or text nodes
  // it finds are left out.
  if (!found || found->type != XPATH_NODESET) return std::nullopt;
  std::vector<std::string> texts;
  if (const xmlNodeSet* nodes = found->nodesetval) {
    for (int i = 0; i < nodes->nodeNr; ++i)
      if (nodes->nodeTab[i]->type == XML_ELEMENT_NODE) texts.push_back(node_text(nodes->nodeTab[i]));
  }
  return texts;
}

std::string decode_references(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t amp = text.find('&', i);
    if (amp == std::string_view::npos) break;
    out.append(text, i, amp - i);
    i = amp + 1;
    if (i < text.size() && text[i] == '#') {
      const bool hex = i + 1 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X');
      std::size_t j = i + (hex ? 2 : 1);
      std::uint32_t value = 0;
      std::size_t digits = 0;
      for (; j < text.size(); ++j, ++digits) {
        const char c = text[j];
        int d = -1;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
        if (d < 0) break;
        // Growth stops once the value is out of range, so it cannot overflow however many digits
        // follow: the largest result is 0x10FFFF * 16 + 15. The remaining digits are still
        // consumed as part of the reference.
        if (value <= 0x10FFFF) value = value * (hex ? 16 : 10) + static_cast<std::uint32_t>(d);
      }
      if (digits == 0) {
        out.push_back('&');
        continue;
      }
      if (j < text.size() && text[j] == ';') ++j;
      const bool bad = value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF);
      utf8::append(out, bad ? 0xFFFD : value);
      i = j;
      continue;
    }
    std::size_t j = i;
    while (j < text.size() && j - i < 32 &&
           ((text[j] >= 'a' && text[j] <= 'z') || (text[j] >= 'A' && text[j] <= 'Z') ||
            (text[j] >= '0' && text[j] <= '9')))
      ++j;
    // The name is the whole run of letters and digits, at most 32, and no shorter prefix is tried:
    // "a &lt b" gives "a < b", while "&ltb" is looked up as "ltb" and stays as written.
    const std::string name(text.substr(i, j - i));
    const htmlEntityDesc* entity =
        name.empty() ? nullptr : htmlEntityLookup(reinterpret_cast<const xmlChar*>(name.c_str()));
    if (!entity) {
      out.push_back('&');
      continue;
    }
    utf8::append(out, entity->value);
    i = j < text.size() && text[j] == ';' ? j + 1 : j;
  }
  if (i < text.size()) out.append(text, i, std::string_view::npos);
  return out;
}

}  // namespace vt::html
