#include "ask/ask_models.hpp"

#include <gtest/gtest.h>

#include "ask/ask_fixtures.hpp"
#include "common/http_client.hpp"

namespace vt::server::ask {
namespace {

using test::FakeAnthropic;
using test::FakeOllama;
using test::FakeReply;
using test::StreamShape;

// Re-cut into 3-byte pieces: lines, JSON and UTF-8 characters all arrive split.
const StreamShape kSplit{3, std::chrono::milliseconds(1), {}};

// One streamed line and what reading it must give.
struct LineCase {
  const char* name;
  std::string line;
  std::string piece;
  bool done;
  bool length_limit;
  std::optional<std::string> failure;
};

template <std::size_t N>
void check_lines(const LineCase (&cases)[N], LineRead (*read)(std::string_view)) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const LineRead got = read(c.line);
    EXPECT_EQ(got.piece, c.piece);
    EXPECT_EQ(got.done, c.done);
    EXPECT_EQ(got.length_limit, c.length_limit);
    EXPECT_EQ(got.failure, c.failure);
  }
}

TEST(AskLines, OllamaLines) {
  const LineCase cases[] = {
      {"a piece",
       R"({"message": {"role": "assistant", "content": "Hi"}, "done": false})",
       "Hi",
       false,
       false,
       {}},
      {"blank line", "   ", "", false, false, {}},
      {"the last line",
       R"({"message": {"content": ""}, "done": true, "done_reason": "stop"})",
       "",
       true,
       false,
       {}},
      {"stopped at the length cap",
       R"({"done": true, "done_reason": "length"})",
       "",
       true,
       true,
       {}},
      {"an error", R"({"error": "model runner crashed"})", "", false, false,
       "model runner crashed"},
      {"an empty error is none",
       R"({"error": "", "message": {"content": "x"}})",
       "x",
       false,
       false,
       {}},
      {"not JSON", "<html>", "", false, false, "Ollama sent a line that is not JSON"},
  };
  check_lines(cases, read_ollama_line);
}

TEST(AskLines, ClaudeLines) {
  const LineCase cases[] = {
      {"a text delta",
       R"(data: {"type": "content_block_delta", "delta": {"type": "text_delta", "text": "Hi"}})",
       "Hi",
       false,
       false,
       {}},
      {"white space around the line",
       "  data: {\"type\": \"content_block_delta\", \"delta\": {\"type\": \"text_delta\", "
       "\"text\": \"x\"}}\r",
       "x",
       false,
       false,
       {}},
      {"other deltas are ignored",
       R"(data: {"type": "content_block_delta", "delta": {"type": "input_json_delta"}})",
       "",
       false,
       false,
       {}},
      {"event lines are ignored", "event: content_block_delta", "", false, false, {}},
      {"a refusal is a last piece",
       R"(data: {"type": "message_delta", "delta": {"stop_reason": "refusal"}})",
       kRefusalPiece,
       false,
       false,
       {}},
      {"the length cap",
       R"(data: {"type": "message_delta", "delta": {"stop_reason": "max_tokens"}})",
       "",
       false,
       true,
       {}},
      {"the end", R"(data: {"type": "message_stop"})", "", true, false, {}},
      {"an error event",
       R"(data: {"type": "error", "error": {"type": "overloaded_error", "message": "Overloaded"}})",
       "", false, false, "Overloaded"},
      {"an error event without a message", R"(data: {"type": "error"})", "", false, false,
       "Claude stream error"},
      {"an unreadable event", "data: {broken", "", false, false,
       "Claude sent an event that could not be read"},
  };
  check_lines(cases, read_claude_line);
}

TEST(AskLines, ClaudeStatusSentences) {
  const std::string body = R"({"type": "error", "error": {"type": "x", "message": "boom"}})";
  EXPECT_EQ(claude_status_message(401, body), "your Claude key wasn't accepted");
  EXPECT_EQ(claude_status_message(429, body),
            "Claude is rate-limiting this key, try again shortly");
  EXPECT_EQ(claude_status_message(529, body), "Claude is overloaded, try again shortly");
  EXPECT_EQ(claude_status_message(500, body), "Claude answered 500 boom");
  EXPECT_EQ(claude_status_message(400, "not json"), "Claude answered 400 ");
}

class AskModels : public AskFixture {
 protected:
  // Runs a stream, collecting its pieces; the failure's message, or "" when it ended well.
  template <class Run>
  std::string run(Run stream) {
    pieces.clear();
    try {
      end = stream([this](const std::string& p) { pieces.push_back(p); });
      return "";
    } catch (const ModelError& e) {
      return e.what();
    }
  }
  std::string ollama() {
    return run(
        [](const PieceSink& sink) { return ollama_stream("llama3:8b", "SYS", "USER", sink); });
  }
  std::string claude(const std::string& key = kClaudeKey) {
    return run([&](const PieceSink& sink) {
      return claude_stream("claude-haiku-5-5", "SYS", "USER", key, sink);
    });
  }

  std::vector<std::string> pieces;
  StreamEnd end;
};

TEST_F(AskModels, OllamaPiecesArriveWholeAcrossChunkBoundaries) {
  const std::vector<std::string> sent = {"The ", "caf\xC3\xA9 ",
                                         "\xE2\x82\xAC"
                                         "5 ",
                                         "\xF0\x9F\x98\x80", "[doc:a.md]"};
  ollama_.answer_chat(sent, kSplit);
  EXPECT_EQ(ollama(), "");
  EXPECT_EQ(pieces, sent);
  EXPECT_FALSE(end.length_limit);

  const auto requests = ollama_.server().requests();
  ASSERT_EQ(requests.back().path, "/api/chat");
  EXPECT_EQ(requests.back().header("Content-Type"), "application/json");
  EXPECT_EQ(Json::parse(requests.back().body),
            Json::parse(R"({"model": "llama3:8b", "stream": true, "think": false,
              "messages": [{"role": "system", "content": "SYS"}, {"role": "user", "content": "USER"}],
              "options": {"num_ctx": 8192, "temperature": 0.2}})"));
}

TEST_F(AskModels, OllamaFailuresAfterWhatWasSent) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    std::vector<std::string> pieces;
    std::string failure;
  };
  const Case cases[] = {
      {"an error line after tokens",
       {FakeOllama::piece_line("one "), FakeOllama::piece_line("two"),
        R"({"error": "model runner crashed"})", FakeOllama::piece_line("never")},
       {"one ", "two"},
       "model runner crashed"},
      {"a stream that ends without its last line",
       {FakeOllama::piece_line("half an ans")},
       {"half an ans"},
       kCutShort},
      {"an empty answer body", {}, {}, kCutShort},
      {"a line that is not JSON",
       {FakeOllama::piece_line("a"), "oops"},
       {"a"},
       "Ollama sent a line that is not JSON"},
      {"the length cap ends well",
       {FakeOllama::piece_line("long"), R"({"done": true, "done_reason": "length"})"},
       {"long"},
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ollama_.answer_chat_lines(c.lines, kSplit);
    EXPECT_EQ(ollama(), c.failure);
    EXPECT_EQ(pieces, c.pieces);
  }
  EXPECT_TRUE(end.length_limit);
}

TEST_F(AskModels, OllamaErrorStatusNamesTheStatus) {
  ollama_.server().on("POST", "/api/chat",
                      FakeReply::json(R"({"error": "model 'x' not found"})", 404));
  EXPECT_EQ(ollama(), "Ollama answered 404: model 'x' not found");
  ollama_.server().on("POST", "/api/chat", FakeReply::json("gateway", 502));
  EXPECT_EQ(ollama(), "Ollama answered 502");
  EXPECT_TRUE(pieces.empty());
}

TEST_F(AskModels, OllamaNotRunningIsANetworkFailure) {
  Environment e = env();
  e.ollama = "http://127.0.0.1:9";
  initialise(e);
  EXPECT_THROW(ollama(), http::NetworkError);
}

// The exception of a client that went away stops the reading at once and reaches the caller.
TEST_F(AskModels, ASinkExceptionPassesThroughAndStopsReading) {
  struct Gone {};
  std::vector<std::string> many(200, "x");
  ollama_.answer_chat(many, {0, std::chrono::milliseconds(1), {}});
  std::size_t seen = 0;
  EXPECT_THROW(ollama_stream("m", "s", "u",
                             [&](const std::string&) {
                               if (++seen == 3) throw Gone{};
                             }),
               Gone);
  EXPECT_EQ(seen, 3u);

  anthropic_.accept_key(kClaudeKey);
  anthropic_.answer_messages(many, kSplit);
  seen = 0;
  EXPECT_THROW(claude_stream("m", "s", "u", kClaudeKey,
                             [&](const std::string&) {
                               if (++seen == 2) throw Gone{};
                             }),
               Gone);
  EXPECT_EQ(seen, 2u);
}

TEST_F(AskModels, ClaudePiecesArriveWholeAcrossChunkBoundaries) {
  anthropic_.accept_key(kClaudeKey);
  const std::vector<std::string> sent = {"Na\xC3\xAFve ", "\xF0\x9F\x98\x80", " [doc:x.pdf]"};
  anthropic_.answer_messages(sent, kSplit);
  EXPECT_EQ(claude(), "");
  EXPECT_EQ(pieces, sent);

  const auto request = anthropic_.server().requests().back();
  EXPECT_EQ(request.path, "/v1/messages");
  EXPECT_EQ(request.header("x-api-key"), kClaudeKey);
  EXPECT_EQ(request.header("anthropic-version"), "2023-06-01");
  EXPECT_EQ(request.header("anthropic-beta"), "server-side-fallback-2026-07-01");
  EXPECT_EQ(request.header("Content-Type"), "application/json");
  EXPECT_EQ(Json::parse(request.body),
            Json::parse(R"({"model": "claude-haiku-5-5", "max_tokens": 16000, "stream": true,
              "system": "SYS", "output_config": {"effort": "medium"}, "fallbacks": "default",
              "messages": [{"role": "user", "content": "USER"}]})"));
}

TEST_F(AskModels, ClaudeStreamEndings) {
  anthropic_.accept_key(kClaudeKey);
  const std::string stop = FakeAnthropic::event("message_stop", R"({"type": "message_stop"})");
  const auto delta = [](const char* reason) {
    return FakeAnthropic::event(
        "message_delta",
        std::string(R"({"type": "message_delta", "delta": {"stop_reason": ")") + reason + "\"}}");
  };
  struct Case {
    const char* name;
    std::vector<std::string> events;
    std::vector<std::string> pieces;
    std::string failure;
    bool length_limit;
  };
  const Case cases[] = {
      {"a refusal is the last piece of a whole answer",
       {FakeAnthropic::text_event("I "), delta("refusal"), stop},
       {"I ", kRefusalPiece},
       "",
       false},
      {"an error event after tokens",
       {FakeAnthropic::text_event("Par"),
        FakeAnthropic::event("error", R"({"type": "error", "error": {"message": "Overloaded"}})")},
       {"Par"},
       "Overloaded",
       false},
      {"a body that ends before message_stop",
       {FakeAnthropic::text_event("Par"), FakeAnthropic::text_event("tial")},
       {"Par", "tial"},
       kCutShort,
       false},
      {"the length cap",
       {FakeAnthropic::text_event("long"), delta("max_tokens"), stop},
       {"long"},
       "",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    anthropic_.answer_events(c.events, kSplit);
    EXPECT_EQ(claude(), c.failure);
    EXPECT_EQ(pieces, c.pieces);
    if (c.failure.empty()) EXPECT_EQ(end.length_limit, c.length_limit);
  }
}

TEST_F(AskModels, ClaudeErrorStatuses) {
  struct Case {
    int status;
    std::string failure;
  };
  const Case cases[] = {
      {429, "Claude is rate-limiting this key, try again shortly"},
      {529, "Claude is overloaded, try again shortly"},
      {500, "Claude answered 500 internal trouble"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    anthropic_.server().on(
        "POST", "/v1/messages",
        FakeReply::json(
            R"({"type": "error", "error": {"type": "api_error", "message": "internal trouble"}})",
            c.status));
    EXPECT_EQ(claude(), c.failure);
    EXPECT_TRUE(pieces.empty());
  }
}

TEST_F(AskModels, ClaudeRefusesAKeyItDoesNotKnow) {
  EXPECT_EQ(claude("sk-ant-unknown"), "your Claude key wasn't accepted");
  // A key with a line break never reaches the request's headers.
  const std::size_t before = anthropic_.server().requests().size();
  EXPECT_EQ(claude("sk-ant\r\nX-Evil: 1"), "your Claude key wasn't accepted");
  EXPECT_EQ(anthropic_.server().requests().size(), before);
}

TEST_F(AskModels, HostedAnswers) {
  use_veltrada_signed_in();
  const std::vector<Excerpt> excerpts = {{"a.md", "loc_1", "alpha"}, {"b.pdf", "r-2", "beta"}};
  struct Case {
    const char* name;
    FakeReply reply;
    std::string answer;
    std::string failure;  // "" for an answer, "signed out" for the 401
  };
  const Case cases[] = {
      {"an answer", FakeReply::json(R"({"answer": "It is [doc:a.md]."})"), "It is [doc:a.md].", ""},
      {"an answer without text", FakeReply::json(R"({"ok": true})"), "", ""},
      {"a refused key", FakeReply::json(R"({"error": "bad key"})", 401), "", "signed out"},
      {"an error with a message", FakeReply::json(R"({"message": "Daily limit reached."})", 429),
       "", "Daily limit reached."},
      {"an error without one", FakeReply::json("oops", 503), "", "Veltrada couldn't answer (503)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    vendor_.server().on("POST", "/qvl/public/desktop/ask", c.reply);
    std::string answer, failure;
    try {
      answer = hosted_answer("What is it?", excerpts);
    } catch (const HostedSignedOut&) {
      failure = "signed out";
    } catch (const ModelError& e) {
      failure = e.what();
    }
    EXPECT_EQ(answer, c.answer);
    EXPECT_EQ(failure, c.failure);
  }
  const auto sent = vendor_.requests("/qvl/public/desktop/ask");
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(Json::parse(sent.back().body),
            Json::parse(R"({"key": "acct-key-0123456789", "question": "What is it?",
              "sources": [{"name": "a.md", "text": "alpha"}, {"name": "b.pdf", "text": "beta"}]})"));
}

}  // namespace
}  // namespace vt::server::ask
