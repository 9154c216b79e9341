#pragma once
// Web pages from outside read with libxml2's lenient HTML parser: the title, elements removed by
// name, and the text under the elements an XPath expression finds.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vt::html {

class HtmlTree {
 public:
  // The parse of UTF-8 text; nothing when libxml2 gives no document (an empty text, for one).
  // The parser fetches nothing and reports no errors: broken markup is repaired.
  static std::optional<HtmlTree> parse(std::string_view html);

  // The own text of the first `title` element anywhere, as written; "" when there is none.
  std::string title() const;
  // Removes every element of one of these names (lower case) with everything inside it; the
  // text that follows such an element stays.
  void remove_elements(const std::vector<std::string>& names);
  // The whole text (every text node, in document order) of the first `body` element, else of
  // the document's root.
  std::string body_text() const;
  // The texts of the elements that `xpath` finds, evaluated with the body (else the root) as
  // context node, in document order. Nothing when the expression fails.
  std::optional<std::vector<std::string>> texts_at(std::string_view xpath) const;

 private:
  struct Doc;
  explicit HtmlTree(std::shared_ptr<Doc> doc) : doc_(std::move(doc)) {}
  std::shared_ptr<Doc> doc_;
};

// Text with its HTML character references decoded: numeric ones (decimal and hexadecimal; a
// NUL, a surrogate or a value beyond U+10FFFF gives U+FFFD) and the named ones of HTML 4, with
// or without their ";". A reference that names nothing stays as written.
std::string decode_references(std::string_view text);

}  // namespace vt::html
