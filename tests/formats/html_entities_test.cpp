/*
 * Runs a table of HTML character references through the resolver and compares the UTF-8 it
 * returns.
 */
#include "formats/html_entities.hpp"

#include <gtest/gtest.h>

namespace vt::formats {
namespace {

// Zero, surrogates and numbers past U+10FFFF give the replacement character. Text is passed over
// once: "&&amp;;" gives "&&;", and the new ampersand is not read again.
TEST(HtmlEntities, ResolvesNumericAndNamedReferences) {
  struct Case {
    const char* text;
    const char* resolved;
  } cases[] = {
      {"Tom &amp; Jerry", "Tom & Jerry"},
      {"&lt;b&gt; &quot;x&quot; &apos;y&#39;", "<b> \"x\" 'y'"},
      {"caf&eacute; &nbsp;", "caf\xC3\xA9 \xC2\xA0"},
      {"&#65;&#x42;&#X43;", "ABC"},
      {"&#128512;", "\xF0\x9F\x98\x80"},
      {"&#0; &#xD800; &#x110000;", "\xEF\xBF\xBD \xEF\xBF\xBD \xEF\xBF\xBD"},
      // Not references: left as they are.
      {"&amp", "&amp"},
      {"AT&T", "AT&T"},
      {"&nosuchname; & ;", "&nosuchname; & ;"},
      {"&#; &#x; &#12a;", "&#; &#x; &#12a;"},
      {"&&amp;;", "&&;"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(resolve_character_references(c.text), c.resolved);
  }
}

}  // namespace
}  // namespace vt::formats
