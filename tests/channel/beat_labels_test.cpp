/*
 * Checks how timed captions become labelled beats with the help of a language model, against a
 * fake of its HTTP service. transcript_of turns the cues into text, label sends it after the fixed
 * prompt and adds the tokens used to the caller's counts, and beats_from_answer takes the JSON out
 * of the reply and drops unusable beats. Refused requests and unreadable replies surface as one
 * error type, LabelError, while a reply without beats is just an empty list.
 */
#include "channel/beat_labels.hpp"

#include <gtest/gtest.h>

#include "support/fake_anthropic.hpp"
#include "workspace/environment.hpp"

namespace vt::channel {
namespace {

const Cues kCues = {{0.0, "Did you know this trick works?"}, {2.5, "Here is the proof."},
                    {12.0, "Follow for more."}};

class BeatLabels : public testing::Test {
 protected:
  // The service address lives in the shared environment, so it is set anew for each test of this
  // fixture; one test points it at a port where nobody listens, and this undoes that for the next.
  void SetUp() override {
    anthropic_.accept_key("sk-good");
    server::Environment e;
    e.anthropic = anthropic_.base_url();
    server::initialise(e);
  }

  test::FakeAnthropic anthropic_;
  TokenCounts counts_;
};

TEST(BeatTranscript, OneLinePerCueCutByCharacters) {
  EXPECT_EQ(transcript_of(kCues),
            "0.0 | Did you know this trick works?\n2.5 | Here is the proof.\n12.0 | Follow for more.");
  // 24,000 characters of two-byte letters: cut by characters, never inside one.
  Cues long_cues = {{0.0, std::string(30000 * 2, 'x')}};
  // Overwrites the 60,000 placeholder bytes pair by pair with a two-byte letter, which gives
  // 30,000 letters, more than the limit.
  for (std::size_t i = 0; i < long_cues[0].text.size(); i += 2) long_cues[0].text.replace(i, 2, "\xC3\xA9");
  std::string transcript = transcript_of(long_cues);
  EXPECT_EQ(transcript.rfind("0.0 | \xC3\xA9", 0), 0u);
  // The prefix "0.0 | " is six one-byte characters and the rest take two bytes each. At 24,000
  // characters that makes 6 + 23,994 × 2 = 47,994 bytes.
  EXPECT_EQ(transcript.size(), 6 + (kTranscriptChars - 6) * 2);
}

TEST_F(BeatLabels, SendsThePromptAndTranscriptAndCountsTokens) {
  // The JSON sits between sentences and its beats are out of order, so this covers finding the
  // object in the text as well as sorting by time.
  anthropic_.answer_message(
      "Here you go:\n{\"beats\": [{\"t\": 2.5, \"type\": \"proof\", \"what\": \"shows the result\", "
      "\"text\": \"Here is the proof.\"}, {\"t\": 0, \"type\": \"curiosity\", \"what\": \"asks\", "
      "\"text\": \"Did you know\", \"confidence\": 0.8}]}\nHope that helps.",
      120, 45);
  Json beats = label(kCues, "sk-good", counts_);
  ASSERT_EQ(beats.size(), 2u);
  EXPECT_EQ(beats[0]["type"], "curiosity");
  EXPECT_EQ(beats[0]["t"], 0.0);
  EXPECT_EQ(beats[0]["confidence"], 0.8);
  EXPECT_EQ(beats[1]["what"], "shows the result");
  EXPECT_EQ(counts_.input, 120);
  EXPECT_EQ(counts_.output, 45);
  label(kCues, "sk-good", counts_);
  // Counts add up over calls: 120 + 120.
  EXPECT_EQ(counts_.input, 240);

  const auto requests = anthropic_.requests();
  ASSERT_EQ(requests.size(), 2u);
  const test::FakeRequest& sent = requests[0];
  EXPECT_EQ(sent.path, "/v1/messages");
  EXPECT_EQ(sent.header("x-api-key"), "sk-good");
  EXPECT_EQ(sent.header("anthropic-version"), "2023-06-01");
  EXPECT_EQ(sent.header("content-type"), "application/json");
  Json body = Json::parse(sent.body);
  EXPECT_EQ(body["model"], "claude-haiku-5-5");
  EXPECT_EQ(body["max_tokens"], 4000);
  EXPECT_FALSE(body.contains("stream"));
  ASSERT_EQ(body["messages"].size(), 1u);
  EXPECT_EQ(body["messages"][0]["role"], "user");
  // The transcript is appended directly to the prompt, which is why the prompt must end with the
  // heading line and its line break, checked below.
  EXPECT_EQ(body["messages"][0]["content"], std::string(kLabelPrompt) + transcript_of(kCues));
  const std::string prompt(kLabelPrompt);
  EXPECT_EQ(prompt.rfind("You split a short video's timed transcript into beats: one beat per "
                         "complete thought, in order.\nLabel each beat with exactly one type:\n",
                         0),
            0u);
  const std::string last_lines = "\n\nTRANSCRIPT (seconds | words):\n";
  EXPECT_EQ(prompt.substr(prompt.size() - last_lines.size()), last_lines);
  EXPECT_EQ(std::count(prompt.begin(), prompt.end(), '\n'), 12);
}

TEST_F(BeatLabels, JunkBeatsAreDroppedAndTheRestSorted) {
  struct Case {
    const char* name;
    std::string answer;
    std::vector<double> starts;
  } cases[] = {
      {"text times", R"({"beats":[{"t":"3.5","type":"proof"},{"t":" 1 ","type":"ask"}]})", {1, 3.5}},
      {"unknown type and bad times",
       R"({"beats":[{"t":1,"type":"hook"},{"t":"abc","type":"proof"},{"t":"nan","type":"proof"},
          {"t":"inf","type":"proof"},{"t":"0x10","type":"proof"},{"t":null,"type":"proof"},
          {"t":true,"type":"proof"},{"t":2,"type":"Proof"},{"t":2,"type":"filler"}]})",
       {2}},
      {"no time is 0", R"({"beats":[{"t":5,"type":"ask"},{"type":"curiosity"}]})", {0, 5}},
      {"items that are no objects", R"({"beats":[1,"two",null,[3],{"t":6,"type":"payoff"}]})", {6}},
      {"beats not a list", R"({"beats":{"t":1,"type":"proof"}})", {}},
      {"no beats key", R"({"other":[]})", {}},
      {"no braces at all", "I cannot help with that.", {}},
      {"a closing brace before the opening one", "} nothing {", {}},
      {"an array inside", R"(list: {"beats":[]} and [1,2])", {}},
  };
  // Times may be numbers or decimal text with spaces around it; hexadecimal, nan, inf, null and
  // true are dropped, while a missing time counts as 0. Text without an opening and a later
  // closing brace gives an empty list and no error.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json beats = beats_from_answer(c.answer);
    std::vector<double> starts;
    for (const Json& beat : beats) starts.push_back(beat["t"].get<double>());
    EXPECT_EQ(starts, c.starts);
  }
  // Equal times keep the answer's order.
  Json tied = beats_from_answer(
      R"({"beats":[{"t":2,"type":"proof","what":"a"},{"t":1,"type":"ask"},{"t":2,"type":"proof","what":"b"}]})");
  EXPECT_EQ(tied[1]["what"], "a");
  EXPECT_EQ(tied[2]["what"], "b");
  // Braces were found but what lies between them does not parse, which is an error and not an
  // empty list.
  EXPECT_THROW(beats_from_answer("{\"beats\": [ broken }"), LabelError);
}

TEST_F(BeatLabels, RefusalsAndUnreadableAnswersFailTheVideo) {
  try {
    label(kCues, "sk-wrong", counts_);
    FAIL() << "no error";
  } catch (const LabelError& error) {
    EXPECT_STREQ(error.what(), "Claude refused the request (HTTP 401): invalid x-api-key");
    // The message quotes the service's own words but must not contain the key.
    EXPECT_EQ(std::string(error.what()).find("sk-wrong"), std::string::npos);
  }
  anthropic_.answer_reply(test::FakeReply::json("{\"type\":\"error\"}", 529));
  EXPECT_THROW(label(kCues, "sk-good", counts_), LabelError);
  anthropic_.answer_reply(test::FakeReply::typed(200, "<html>", "text/html"));
  EXPECT_THROW(label(kCues, "sk-good", counts_), LabelError);
  anthropic_.answer_message("{\"beats\": [ }", 7, 3);
  EXPECT_THROW(label(kCues, "sk-good", counts_), LabelError);
  // A total of 7 also shows that the three failures before this one added nothing.
  EXPECT_EQ(counts_.input, 7) << "the tokens of an answer are counted even when it is unusable";
  // An answer without usage counts nothing and is no failure.
  anthropic_.answer_message("no beats today", -1, -1);
  EXPECT_EQ(label(kCues, "sk-good", counts_), Json::array());
  EXPECT_EQ(counts_.input, 7);
  // A key with a line break never reaches a header.
  const std::size_t sent = anthropic_.requests().size();
  EXPECT_THROW(label(kCues, "sk-good\r\nX-Evil: 1", counts_), LabelError);
  EXPECT_EQ(anthropic_.requests().size(), sent);
  // Nobody listening.
  server::Environment e = server::env();
  e.anthropic = "http://127.0.0.1:9";
  server::initialise(e);
  // A failed connection gives the same error type as a refusal, so one catch covers both.
  EXPECT_THROW(label(kCues, "sk-good", counts_), LabelError);
}

}  // namespace
}  // namespace vt::channel
