/*
 * Sends questions to the ask stream route and checks the events that come back: their names, order
 * and data, which requests are refused, and what happens when the page leaves part-way. The tests
 * built on the fixture first store documents and, where a model is wanted, script a fake Ollama
 * reply; then they send a GET with the question in the query and split the response body into
 * events. One responder records the whole answer, another starts failing after a set number of
 * writes, so a test can place the break at an exact event. The parser for document ids is tested
 * on its own, without a request.
 */
#include "ask/ask_stream.hpp"

#include <gtest/gtest.h>

#include "app/route_table.hpp"
#include "ask/ask_answer.hpp"
#include "ask/ask_fixtures.hpp"
#include "workspace/long_jobs.hpp"

namespace vt::server::ask {
namespace {

using test::FakeReply;

// Takes the head and `allowed` writes, then fails every write as a closed connection does.
class LeavingResponder : public Responder {
 public:
  // The limit counts calls to write, not bytes, and the head is not counted. With 0 the head is
  // accepted and the first event already fails.
  explicit LeavingResponder(std::size_t allowed) : allowed_(allowed) {}
  bool begin(int, const Headers&) override {
    started_ = true;
    return true;
  }
  // A refused write leaves the body as it was, so the body holds just what the page received.
  // Refusals are counted because one refusal shows that the sender stopped, while two or more show
  // that it went on writing to a closed connection.
  bool write(std::string_view data) override {
    if (writes_ >= allowed_) {
      ++refused_;
      return false;
    }
    ++writes_;
    body += data;
    return true;
  }
  std::string body;
  std::size_t refused() const { return refused_; }

 private:
  std::size_t allowed_;
  std::size_t writes_ = 0;
  std::size_t refused_ = 0;
};

TEST(AskStreamWire, DocumentIdsFromTheQuery) {
  struct Case {
    const char* name;
    std::string docs;
    std::vector<std::string> ids;
  };
  // Order is kept, empty parts are dropped, and the limit of ten applies to what is left. In the
  // last row 14 parts hold three empty ones and eleven ids, so "10" is still the tenth id and only
  // "11" is cut.
  const Case cases[] = {
      {"empty", "", {}},
      {"empty parts before, between and after", ",a,,b,", {"a", "b"}},
      {"only commas", ",,,", {}},
      {"eleven ids keep the first ten",
       "1,2,3,4,5,6,7,8,9,10,11",
       {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}},
      {"empty parts do not count towards the ten",
       ",,1,2,3,4,5,6,7,8,9,,10,11",
       {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ask_document_ids(c.docs), c.ids);
  }
}

class AskStream : public AskFixture {
 protected:
  // The query is appended as it stands, so callers escape it themselves. The call returns the
  // recorded response, so its events can be examined at once.
  test::RecordingResponder ask(const std::string& query) {
    return test::dispatch(test::make_request("GET", "/qvl/warehouse/ask/stream?" + query, kPort));
  }
};

TEST_F(AskStream, AnAnswerStreamsInOrder) {
  use_ollama();
  put("notes.md", "Meeting moved to Friday.");
  ollama_.answer_chat({"Fri", "day", " [doc:notes.md]"}, {3, std::chrono::milliseconds(1), {}});
  const auto answer = ask("question=When+is+the%20meeting%3F");
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.header("Content-Type"), "text/event-stream");
  EXPECT_EQ(answer.header("Cache-Control"), "no-store");
  // The length is not known when the head goes out, because the answer is still being written, so
  // the header has to be absent.
  EXPECT_EQ(answer.header("Content-Length"), "");
  const auto events = parse_events(answer.body);
  // The three chunks of the scripted reply become three answer_token events, one each and not
  // merged. A change in how chunks are grouped shows up here.
  EXPECT_EQ(event_names(events),
            (std::vector<std::string>{"stage", "stage", "answer_start", "answer_token",
                                      "answer_token", "answer_token", "result", "done"}));
  EXPECT_EQ(events[0].data, Json({{"label", kReadingStage}}));
  // The escaped bytes are the UTF-8 form of the ellipsis character.
  EXPECT_EQ(events[1].data,
            Json({{"label", "Answering with llama3:8b on this computer\xE2\x80\xA6"}}));
  EXPECT_EQ(events[2].data, Json::object());
  EXPECT_EQ(events[3].data, Json({{"text", "Fri"}}));
  // The result carries the whole text again, with "Fri", "day" and " [doc:notes.md]" joined.
  EXPECT_EQ(events[6].data["answer"], "Friday [doc:notes.md]");
  EXPECT_EQ(events[6].data["sources"], Json::parse(R"(["notes.md"])"));
  // The ending searched for next is 22 bytes long: 12 for the event line, 9 for the data line and
  // 1 for the blank line that closes the event.
  EXPECT_EQ(events[7].data, Json::object());
  // Every event leaves as one write, so that it is flushed on its own.
  EXPECT_EQ(answer.body.rfind("event: done\ndata: {}\n\n"), answer.body.size() - 22);
}

// An image tag on another site must not spend the user's key: the browser marks the request
// cross-site and nothing is asked. Requests of the page itself, and of programs that send no
// such header, are answered.
TEST_F(AskStream, AQuestionStartedByAnotherSiteIsRefused) {
  use_ollama();
  put("notes.md", "Meeting moved to Friday.");
  ollama_.answer_chat({"Friday"}, {1, std::chrono::milliseconds(1), {}});
  const std::string target = "/qvl/warehouse/ask/stream?question=When";
  const auto refused = test::dispatch(
      test::make_request("GET", target, kPort, "", "", {{"Sec-Fetch-Site", "cross-site"}}));
  EXPECT_EQ(refused.status, 403);
  EXPECT_EQ(refused.body, R"({"error": "cross_site"})");
  // The fake saw no request of any kind, so the refusal comes before the model service is
  // contacted, not after an answer was paid for.
  EXPECT_EQ(ollama_.requests().size(), 0u);
  // Browsers send "same-origin" for requests made by the page itself and "none" for those the user
  // starts directly, such as a typed address.
  for (const char* site : {"same-origin", "none"}) {
    SCOPED_TRACE(site);
    const auto answered = test::dispatch(
        test::make_request("GET", target, kPort, "", "", {{"Sec-Fetch-Site", site}}));
    EXPECT_EQ(answered.status, 200);
    EXPECT_EQ(answered.header("Content-Type"), "text/event-stream");
  }
}

TEST_F(AskStream, AnswersWithoutModelTextHaveNoTokens) {
  struct Case {
    const char* name;
    std::string query;
    std::vector<std::string> events;
    std::string error;
  };
  put("notes.md", "Meeting moved to Friday.");
  // Signed out, with no other provider usable.
  const Case signed_out[] = {
      {"the sign-in record comes before any stage",
       "question=meeting",
       {"result", "done"},
       "sign_in"},
  };
  // The plus signs decode to spaces, so the first question is blank and fails like a missing one,
  // before any stage. "zebra" is a real question that matches no document: it gets the reading
  // stage and then a result without an error.
  const Case with_ollama[] = {
      {"an empty question", "question=+++&docs=a", {"result", "done"}, "ask_failed"},
      {"no question at all", "", {"result", "done"}, "ask_failed"},
      {"nothing found", "question=zebra", {"stage", "result", "done"}, ""},
  };
  auto check = [&](const Case& c) {
    SCOPED_TRACE(c.name);
    const auto answer = ask(c.query);
    EXPECT_EQ(answer.status, 200);
    const auto events = parse_events(answer.body);
    EXPECT_EQ(event_names(events), c.events);
    // The result is the event just before done in every row. With fewer than two events the index
    // wraps to a huge number, and at() throws instead of reading past the end.
    const Json& record = events.at(events.size() - 2).data;
    // A record without an error key gives the empty string, so an empty value in the table means
    // that no error is expected.
    EXPECT_EQ(record.value("error", ""), c.error);
  };
  // These rows must run before use_ollama(), because after it a provider is usable and the sign-in
  // record would no longer be the answer.
  for (const auto& c : signed_out) check(c);
  use_ollama();
  for (const auto& c : with_ollama) check(c);
}

TEST_F(AskStream, ChosenDocumentsComeFromTheQuery) {
  use_ollama();
  put("a.md", "apples");
  put("b.md", "bananas");
  ollama_.answer_chat({"ok"});
  // The empty parts around the id are there on purpose: they must not count as documents or hide
  // the real one.
  const auto answer = ask("question=fruit&docs=," + id_of("b.md") + ",,");
  const auto events = parse_events(answer.body);
  ASSERT_GE(events.size(), 2u);
  // The scripted reply "ok" names no document, so b.md cannot have come from the model's text. It
  // is there because the query chose it, and a.md is absent because it did not.
  EXPECT_EQ(events[events.size() - 2].data["sources"], Json::parse(R"(["b.md"])"));
}

// The page may go away at any event: nothing more is written after the first failed write,
// and `done` never follows a lost `result`.
TEST_F(AskStream, StopsAtOnceWhenThePageHasGone) {
  use_ollama();
  put("notes.md", "Meeting moved to Friday.");
  ollama_.answer_chat({"a", "b", "c", "d"});
  // The full answer has nine events: two stages, answer_start, four tokens, result and done.
  // Limits 0 to 8 therefore break the stream once at each of them; with 9 nothing would be
  // refused.
  for (std::size_t allowed = 0; allowed < 9; ++allowed) {
    SCOPED_TRACE(allowed);
    LeavingResponder out(allowed);
    Request request =
        test::make_request("GET", "/qvl/warehouse/ask/stream?question=meeting", kPort);
    handle_request(request, out);
    const auto events = parse_events(out.body);
    EXPECT_EQ(events.size(), allowed);
    // Exactly one refusal is right at each limit. With 7 the result is lost and done is not tried;
    // with 8 only done is lost.
    EXPECT_EQ(out.refused(), 1u);
  }
}

// While an answer is written the program's busy check holds back an update; the job ends with
// the stream, also when the page leaves mid-answer.
TEST_F(AskStream, AnAnswerCountsAsALongJobWhileItStreams) {
  using shared::running_long_jobs;
  use_ollama();
  put("notes.md", "Meeting moved to Friday.");
  ollama_.answer_chat({"a", "b"});
  // The job list is sampled inside each write, because by the time handle_request returns the job
  // has already ended.
  class WatchingResponder : public test::RecordingResponder {
   public:
    bool write(std::string_view data) override {
      busy_at_writes.push_back(running_long_jobs());
      return RecordingResponder::write(data);
    }
    std::vector<std::vector<std::string>> busy_at_writes;
  };
  ASSERT_EQ(running_long_jobs(), std::vector<std::string>{});
  WatchingResponder out;
  Request request = test::make_request("GET", "/qvl/warehouse/ask/stream?question=meeting", kPort);
  handle_request(request, out);
  ASSERT_EQ(event_names(parse_events(out.body)).back(), "done");
  // The loop would pass on an empty list, but the done event checked above proves that at least
  // one write was sampled.
  for (const auto& busy : out.busy_at_writes) EXPECT_EQ(busy, std::vector<std::string>{"answer"});
  EXPECT_EQ(running_long_jobs(), std::vector<std::string>{});

  // Three writes let through both stages and answer_start, so the page leaves at the first token,
  // in the middle of the answer.
  LeavingResponder leaving(3);
  Request again = test::make_request("GET", "/qvl/warehouse/ask/stream?question=meeting", kPort);
  handle_request(again, leaving);
  EXPECT_EQ(leaving.refused(), 1u);
  EXPECT_EQ(running_long_jobs(), std::vector<std::string>{});
}

TEST_F(AskStream, TheFailedWriteOfDoneChangesNothing) {
  use_ollama();
  put("notes.md", "Meeting moved to Friday.");
  ollama_.answer_chat({"a"});
  // stage, stage, answer_start, answer_token, result: then `done` fails.
  LeavingResponder out(5);
  Request request = test::make_request("GET", "/qvl/warehouse/ask/stream?question=meeting", kPort);
  // Only the handler's own output is captured. A page that closes after the result is ordinary, so
  // nothing may be logged for it.
  testing::internal::CaptureStderr();
  handle_request(request, out);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(event_names(parse_events(out.body)).back(), "result");
}

}  // namespace
}  // namespace vt::server::ask
