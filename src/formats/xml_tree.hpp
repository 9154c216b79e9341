#pragma once
// Small XML documents from outside (feeds, search answers) read into a tree of elements.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vt::xml {

struct Element {
  std::string name;        // the local name, without prefix
  std::string ns;          // the namespace URI, "" when none
  std::vector<std::pair<std::string, std::string>> attributes;  // local name and value
  std::string text;        // the text directly inside this element (not its children's)
  std::vector<Element> children;

  // The first child of that local name, or nullptr.
  const Element* child(std::string_view local_name) const;
  // Every child of that local name, in document order.
  std::vector<const Element*> children_named(std::string_view local_name) const;
  // The attribute of that local name, if any.
  std::optional<std::string> attribute(std::string_view local_name) const;
};

// The root element of `text`; nothing when it is not well-formed XML or carries a document type
// declaration. The parser fetches nothing, loads no DTD and expands no entity. Safe from any
// thread.
std::optional<Element> parse_xml(std::string_view text);

}  // namespace vt::xml
