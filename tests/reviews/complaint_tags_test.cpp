/*
 * Checks how review texts are sorted into complaint kinds and praise, and how a quote is cut out
 * around a match. find_kinds gives the position of the first match in characters, and sentence_at
 * takes that position to find the sentence to quote, so both must count in the same unit. The
 * tests work on fixed texts in tables of cases, and the last one runs the two functions in a row.
 */
#include "reviews/complaint_tags.hpp"

#include <gtest/gtest.h>

#include "common/utf8.hpp"
#include "reviews/reviews_tables.hpp"

namespace vt::reviews {
namespace {

using Kinds = std::vector<std::string>;

// The whole list is compared, so an extra kind or another order fails as well as a missing one. A
// text without a match gives an empty list, not a kind called Other. The cases in capitals show
// that letter case does not matter.
TEST(ComplaintTags, FixedReviewsGetTheirKinds) {
  struct Case {
    const char* text;
    Kinds kinds;
  } cases[] = {
      {"They were a NO-SHOW twice.", {"No-show or late"}},
      {"Showed up late and we waited two hours.", {"No-show or late"}},
      {"He was 3 hours late", {"No-show or late"}},
      {"Nobody ever got back to me; totally unresponsive.", {"No callback or quote"}},
      {"They ghosted us after the estimate.", {"No callback or quote"}},
      {"The bill was double the quote, with a hidden fee.", {"Price higher than quoted"}},
      {"Sloppy, half done and uneven.", {"Poor quality of work"}},
      {"They scratched the floor and broke a window.", {"Damage to property"}},
      {"Left the debris everywhere, such a MESS.", {"Mess left behind"}},
      {"The owner was rude and yelled at my wife.", {"Rude or unprofessional"}},
      {"What a rip off", {"Rude or unprofessional"}},
      {"Still waiting on my refund of the deposit.", {"Payment dispute"}},
      {"They never finished the job as agreed in the contract.", {"Didn't do what was agreed"}},
      {"Great work, friendly crew.", {}},
      {"Never showed, then overcharged me and I had to take them to court.",
       {"No-show or late", "Price higher than quoted", "Payment dispute"}},
      // Kept as the patterns are written: "died" is found inside "studied", "own money" counts
      // as a payment dispute, and "(?!or)" after "\bcontract\b" never matters.
      {"I studied their offer.", {"Poor quality of work"}},
      {"I spent my own money to fix it.", {"Payment dispute"}},
      {"The contract or the estimate, both vague.", {"Didn't do what was agreed"}},
      {"The contractor was fine.", {}},
  };
  // The trace prints the text of the failing case, since the cases share one check line.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(tag(c.text), c.kinds);
  }
}

TEST(ComplaintTags, HitsCountMatchesAndGiveTheFirstInCharacters) {
  // Both spellings, "no show" and "no-show", fall under one kind, so they make one hit with two
  // matches rather than two hits.
  const auto hits = find_kinds("Caf\xC3\xA9 owner: no show, then no-show again. Refund please.");
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(kComplaintKinds[hits[0].kind].name, "No-show or late");
  EXPECT_EQ(hits[0].matches, 2u);
  EXPECT_EQ(hits[0].first_char, 12u);  // "Café" is 4 characters, 5 bytes
  EXPECT_EQ(kComplaintKinds[hits[1].kind].name, "Payment dispute");
  EXPECT_EQ(hits[1].matches, 1u);
}

// The kind is an index into the praise table, so reordering that table breaks these cases.
// "Breakfast was fast" is found through its last word alone: "Steadfast crew" shows that "fast"
// inside a longer word does not count.
TEST(ComplaintTags, PraiseIgnoresLetterCase) {
  struct Case {
    const char* text;
    std::size_t kind;
    bool found;
  } cases[] = {
      {"Always ON TIME and Punctual", 0, true},  {"Very Professional", 1, true},
      {"Breakfast was fast", 4, true},           {"Steadfast crew", 4, false},
      {"I RECOMMEND them", 8, true},             {"They didn't upsell", 9, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(has_praise(c.kind, c.text), c.found);
  }
}

// At most one following sentence is added: in the first case "Then left." comes along and "Bye."
// does not. In the case of 170 letters the sentence has 171 characters with its point; the next
// one would bring it to 181, still under the limit of 200, yet it stays out because the sentence
// is long enough alone.
TEST(SentenceAt, TakesTheSentenceAroundThePositionAndAddsAShortNextOne) {
  struct Case {
    const char* name;
    std::string text;
    std::size_t position;
    std::size_t limit;
    std::string sentence;
  } cases[] = {
      {"middle sentence with the next added", "First one. They broke the gate. Then left. Bye.",
       16, 200, "They broke the gate. Then left."},
      {"at the start", "They broke it! Awful.", 5, 200, "They broke it! Awful."},
      {"last sentence", "Fine. Really fine? They broke it", 25, 200, "They broke it"},
      {"long enough alone", "Intro. " + std::string(170, 'a') + ". Next one.", 10, 200,
       std::string(170, 'a') + "."},
      {"line breaks are spaces", "Start.\nThey broke it.\nEnd", 9, 200, "They broke it. End"},
      {"a point inside a number ends no sentence", "A. Broke 3.5 of them! More text here",
       4, 200, "Broke 3.5 of them! More text here"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sentence_at(c.text, c.position, c.limit), c.sentence);
  }
}

TEST(SentenceAt, CutsALongSentenceToAWindowWithEllipsesAtTheCutEnds) {
  std::string words;
  for (int i = 0; i < 30; ++i) words += "word" + std::to_string(10 + i) + " ";  // 7 chars each
  // The only full stop is at the very end, so all 430 characters are one sentence and the limit of
  // 200 must cut it.
  const std::string text = words + "BROKE " + words + "end.";                   // 300+ chars
  // The 30 words take 210 characters, so this is the position of the "B" in BROKE, with text to
  // drop on both sides.
  const std::size_t at = words.size();
  const std::string quote = sentence_at(text, at, 200);
  const std::string ellipsis = "\xE2\x80\xA6";
  // The ellipsis is one character but three bytes, and substr counts bytes, hence the 3.
  EXPECT_EQ(quote.substr(0, 3), ellipsis);
  EXPECT_EQ(quote.substr(quote.size() - 3), ellipsis);
  EXPECT_NE(quote.find("BROKE"), std::string::npos);
  const std::size_t chars = utf8::count_chars(quote);
  // 200 characters of text plus one mark at each end make 202. Trimming to whole words may shorten
  // that a little, but not below 180.
  EXPECT_LE(chars, 202u);
  EXPECT_GE(chars, 180u);
  // Only whole words are left between the marks.
  EXPECT_EQ(quote.substr(3, 4), "word");
  // Counted back from the end, the mark takes 3 bytes and a whole word such as "word24" takes 6,
  // so the word starts 9 bytes before the end and a space stands just before it.
  EXPECT_EQ(quote.substr(quote.size() - 9, 4), "word");
  EXPECT_EQ(quote[quote.size() - 10], ' ');

  // Near the start the window starts at the beginning: no mark in front.
  const std::string early = sentence_at(text, 3, 200);
  EXPECT_EQ(early.substr(0, 6), "word10");
  EXPECT_EQ(early.substr(early.size() - 3), ellipsis);
}

// "Broke" starts at character 30 but at byte 51. The text has only 45 characters, so a byte offset
// passed on to sentence_at would lie beyond its end.
TEST(SentenceAt, FindsTheMatchOfATextWithManyBytesPerCharacter) {
  std::string text;
  for (int i = 0; i < 21; ++i) text += "\xC3\xA9";  // 21 characters, 42 bytes
  text += ". Great. Broke it. Fine.";
  const auto hits = find_kinds(text);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].first_char, 30u);
  EXPECT_EQ(sentence_at(text, hits[0].first_char), "Broke it. Fine.");
}

}  // namespace
}  // namespace vt::reviews
