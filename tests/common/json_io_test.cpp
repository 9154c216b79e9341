/*
 * Pins down the exact bytes that json_io writes and the texts it accepts or refuses. The readers
 * share their rules on nesting and lone surrogates but report failure differently: an empty
 * result, std::invalid_argument, or an InputError that gives line and column. Key order is part of
 * the contract in both directions. Expected texts are mostly raw strings, so a backslash in them
 * is a real backslash in the JSON.
 */
#include "common/json_io.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>

#include "common/input_values.hpp"

namespace vt {
namespace {

TEST(JsonAnswer, EncodesWithSpacedSeparatorsAndAsciiOnly) {
  struct Case {
    const char* name;
    Json value;
    std::string bytes;
  };
  const Case cases[] = {
      {"ok object", Json{{"ok", true}}, R"({"ok": true})"},
      {"empty object", Json::object(), "{}"},
      {"empty list", Json::array(), "[]"},
      {"nested keeps order", Json{{"b", 1}, {"a", Json::array({1, "x", nullptr})}},
       R"({"b": 1, "a": [1, "x", null]})"},
      {"accented", Json("caf\xC3\xA9"), R"("caf\u00e9")"},
      {"beyond the BMP as a surrogate pair", Json("\xF0\x9F\x98\x80"), R"("\ud83d\ude00")"},
      {"control characters", Json(std::string("a\n\t\x01\"\\/")), R"("a\n\t\u0001\"\\/")"},
      {"delete escaped", Json(std::string("\x7f")), R"("\u007f")"},
      {"numbers", Json::array({3, -2, 1.5, 3.0, 1e-05, 1e16}), "[3, -2, 1.5, 3.0, 1e-05, 1e+16]"},
      {"non-ascii key", Json{{"\xC3\xA9t\xC3\xA9", 1}}, R"({"\u00e9t\u00e9": 1})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(json_io::encode_answer(c.value), c.bytes);
  }
}

TEST(JsonAnswer, InvalidUtf8IsReplacedNotThrown) {
  // The literal is split because a hex escape takes as many hex digits as follow: "\xFFb" would be
  // read as one escape that swallows the b.
  EXPECT_EQ(json_io::encode_answer(Json(std::string("a\xFF" "b"))), R"("a\ufffdb")");
}

TEST(JsonIndented, MatchesTheSettingsFileForm) {
  Json cfg{{"folders", Json::array()}, {"ai", Json{{"model", "m\xC3\xA9"}}}};
  // An empty list stays on one line, keys keep the order they were added in, and the text ends
  // without a newline.
  EXPECT_EQ(json_io::encode_indented(cfg),
            "{\n  \"folders\": [],\n  \"ai\": {\n    \"model\": \"m\\u00e9\"\n  }\n}");
}

TEST(JsonParse, KeepsKeyOrderAndRefusesBrokenText) {
  auto parsed = json_io::parse(R"({"z": 1, "a": 2})");
  ASSERT_TRUE(parsed);
  // A parser that sorts its keys would put "a" first.
  EXPECT_EQ(parsed->begin().key(), "z");
  for (const char* broken : {"", "{", "{'a': 1}", "[1,]", "nul"}) {
    SCOPED_TRACE(broken);
    EXPECT_FALSE(json_io::parse(broken));
  }
}

TEST(JsonParse, ALoneSurrogateEscapeReadsAsTheReplacementCharacter) {
  const std::string replacement = "\xEF\xBF\xBD";
  struct Case {
    const char* name;
    std::string text;
    std::optional<Json> value;  // nothing: refused
  };
  const Case cases[] = {
      {"a lone high surrogate", R"({"q": "a\ud800b"})", Json{{"q", "a" + replacement + "b"}}},
      {"a lone low surrogate", R"(["\uDC00"])", Json::array({replacement})},
      {"a high one at the end of the string", R"(["x\ud83d"])", Json::array({"x" + replacement})},
      {"two high ones", R"(["\ud83d\ud83d\ude00"])", Json::array({replacement + "\xF0\x9F\x98\x80"})},
      {"a pair stays the character", R"(["\ud83d\ude00"])", Json::array({"\xF0\x9F\x98\x80"})},
      {"an escaped backslash before u is no escape", R"(["\\ud800"])", Json::array({"\\ud800"})},
      {"an escaped quote keeps the string open", R"(["\" \ud800"])", Json::array({"\" " + replacement})},
      {"the text is still checked", R"({"q": "\ud800")", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Two optionals are compared, so a row with std::nullopt passes just when parse refuses the
    // text.
    EXPECT_EQ(json_io::parse(c.text), c.value);
  }
}

TEST(JsonParse, AFileThatIsNoJsonIsToldWhereItStops) {
  // Columns start at 1 and count characters, not bytes: in the third text the stray brace is the
  // 13th character but the 14th byte. A text that ends too early is reported one past its last
  // character, so seven characters give column 8.
  const std::pair<std::string, std::string> cases[] = {
      {"{\"name\": x}", "line 1, column 10"},
      {"{\n  \"name\": \"a\",\n  \"steps\": [1,]\n}", "line 3, column 15"},
      {"{\"caf\xC3\xA9\": tru}", "line 1, column 13"},
      {"", "line 1, column 1"},
      {"{\"a\": 1", "line 1, column 8"},
      {"[1] 2", "line 1, column 5"},
  };
  for (const auto& [text, where] : cases) {
    SCOPED_TRACE(text);
    try {
      json_io::parse_file_text(text);
      ADD_FAILURE() << "accepted";
    } catch (const input::InputError& error) {
      EXPECT_EQ(error.what(), "That file is not valid JSON (" + where + ").");
    }
  }
  // Reading a file replaces lone surrogates too, instead of refusing the text.
  EXPECT_EQ(json_io::parse_file_text(R"({"a": "\ud800"})"), (Json{{"a", "\xEF\xBF\xBD"}}));
}

// Gives levels opening characters followed by as many closing ones. The count must not be
// negative, since the cast would turn it into a huge length.
std::string nested(int levels, char open = '[', char close = ']') {
  return std::string(static_cast<std::size_t>(levels), open) +
         std::string(static_cast<std::size_t>(levels), close);
}

TEST(JsonParse, RefusesNestingDeeperThanTheLimit) {
  EXPECT_TRUE(json_io::parse(nested(json_io::kMaxDepth)));
  EXPECT_FALSE(json_io::parse(nested(json_io::kMaxDepth + 1)));
  EXPECT_FALSE(json_io::parse(nested(json_io::kMaxDepth + 1, '{', '}')));
  // Objects and arrays count alike.
  std::string mixed;
  // Even levels open a list and odd ones an object, so the closing loop has to run backwards to
  // match them. With a limit of 3 the text would be [{"k": [1]}].
  for (int i = 0; i < json_io::kMaxDepth; ++i) mixed += i % 2 ? "{\"k\": " : "[";
  mixed += "1";
  for (int i = json_io::kMaxDepth - 1; i >= 0; --i) mixed += i % 2 ? "}" : "]";
  EXPECT_TRUE(json_io::parse(mixed));
  // One more list around a text that is exactly at the limit must tip it over.
  EXPECT_FALSE(json_io::parse("[" + mixed + "]"));
  EXPECT_THROW(json_io::parse_or_throw(nested(json_io::kMaxDepth + 1)), std::invalid_argument);
  EXPECT_EQ(json_io::parse_or_throw("[1]"), Json::array({1}));
}

TEST(JsonParse, BracketsInsideStringsDoNotCount) {
  const std::string many(5000, '[');
  // An escaped quote sits between the two runs of brackets. Taking it for the end of the string
  // would make the second run count as nesting.
  const auto parsed = json_io::parse("{\"a\": \"" + many + "\\\"" + many + "\"}");
  ASSERT_TRUE(parsed);
  // Two runs of 5000 and the one quote left from the escape make 10001 characters.
  EXPECT_EQ((*parsed)["a"].get<std::string>().size(), 2 * many.size() + 1);
}

// A value nested this deeply once killed the program while it was copied and encoded.
TEST(JsonParse, HundredKilobytesOfOpenBracketsAreRefusedQuietly) {
  EXPECT_FALSE(json_io::parse(std::string(100000, '[')));
  EXPECT_FALSE(json_io::parse(nested(100000)));
  // The depth is judged from the text alone: braces directly inside braces are not valid JSON, yet
  // the answer is true.
  EXPECT_TRUE(json_io::too_deep(nested(100000, '{', '}')));
}

}  // namespace
}  // namespace vt
