/*
 * Parses a whole XML text with libxml2 and copies the result into plain Element values, so nothing
 * owned by the library outlives the call. parse_xml checks the input and owns the document while
 * read_element walks it recursively. The lookup methods then scan one level of that tree in order
 * and compare local names only, ignoring namespaces.
 */
#include "formats/xml_tree.hpp"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <climits>
#include <memory>
#include <mutex>

namespace vt::xml {
namespace {

std::string as_string(const xmlChar* text) {
  return text ? std::string(reinterpret_cast<const char*>(text)) : std::string();
}

Element read_element(const xmlNode* node) {
  Element element;
  element.name = as_string(node->name);
  if (node->ns) element.ns = as_string(node->ns->href);
  for (const xmlAttr* a = node->properties; a; a = a->next) {
    // The library allocates this string, so it is released with xmlFree; a null result becomes an
    // empty value.
    std::unique_ptr<xmlChar, decltype(xmlFree)> value(xmlNodeListGetString(node->doc, a->children, 1),
                                                      xmlFree);
    element.attributes.emplace_back(as_string(a->name), as_string(value.get()));
  }
  for (const xmlNode* c = node->children; c; c = c->next) {
    if (c->type == XML_ELEMENT_NODE) {
      element.children.push_back(read_element(c));
    } else if (c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) {
      // Pieces around child elements are joined: "x", a child, then "z" gives "xz".
      element.text += as_string(c->content);
    }
  }
  return element;
}

}  // namespace

const Element* Element::child(std::string_view local_name) const {
  for (const Element& c : children)
    if (c.name == local_name) return &c;
  return nullptr;
}

std::vector<const Element*> Element::children_named(std::string_view local_name) const {
  std::vector<const Element*> found;
  // The pointers refer into children, so they hold only while this element lives and its children
  // are unchanged.
  for (const Element& c : children)
    if (c.name == local_name) found.push_back(&c);
  return found;
}

std::optional<std::string> Element::attribute(std::string_view local_name) const {
  for (const auto& [name, value] : attributes)
    if (name == local_name) return value;
  return std::nullopt;
}

std::optional<Element> parse_xml(std::string_view text) {
  if (text.empty() || text.size() > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
  // libxml2's global set-up must run once before threads parse at the same time.
  static std::once_flag init;
  std::call_once(init, [] { xmlInitParser(); });
  constexpr int kOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
  std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> doc(
      xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr, kOptions),
      xmlFreeDoc);
  // A document type declaration leaves an internal subset on the document, which is how it is
  // recognised after parsing.
  if (!doc || doc->intSubset) return std::nullopt;
  const xmlNode* root = xmlDocGetRootElement(doc.get());
  if (!root) return std::nullopt;
  return read_element(root);
}

}  // namespace vt::xml
