// The real program answering a question across documents, with Ollama faked: the event
// stream on the wire, a PDF read by the program itself, and a page that leaves mid-answer.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include "ask/ask_fixtures.hpp"
#include "common/json.hpp"
#include "support/server_process.hpp"

namespace vt::test {
namespace {

namespace fs = std::filesystem;
using server::event_names;
using server::parse_events;

// Runs the real server process against a temporary home folder and a fake Ollama, then reads the
// ask stream over HTTP. The fixture writes the config that selects the ollama provider, and the
// server learns the fake's address through its environment. Each test puts its documents in the
// home folder and scripts the model's answer before it asks. One test follows a complete answer
// from event stream to prompt; the other closes its socket mid-answer and then asks again.
class AskBinary : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = dir_.path() / "home";
    write_file(home_ / "config.json", R"({"ai": {"provider": "ollama"}})");
    ollama_.set_models({{"llama3:8b", 1000}});
  }

  ServerOptions options() {
    ServerOptions o;
    o.home = home_;
    o.env = {{"VT_OLLAMA", ollama_.base_url()}};
    return o;
  }

  // The document id of a file name, from the program's own listing.
  std::string id_of(int port, const std::string& name) {
    const Json listing = Json::parse(http_request(port, "GET", "/qvl/warehouse/documents").body);
    for (const auto& d : listing["documents"])
      if (d["name"] == name) return d["document_id"];
    // ADD_FAILURE records the failure without returning, which a fatal ASSERT could not do in a
    // function that returns a value.
    ADD_FAILURE() << name << " is not listed";
    return "";
  }

  TempDir dir_{"vt-ask-e2e"};
  fs::path home_;
  FakeOllama ollama_;
};

TEST_F(AskBinary, AQuestionStreamsItsCitedAnswer) {
  write_file(home_ / "My Veltrada" / "budget.md", "The budget for 2025 is 40,000 euros.");
  server::write_pdf(home_ / "My Veltrada" / "minutes.pdf",
                    {"Minutes of the board", "The budget was approved on 3 March."});
  ollama_.answer_chat({"Approved", " on 3 March", " [doc:minutes.pdf]."},
                      {5, std::chrono::milliseconds(1), {}});
  ServerProcess server(options());
  const std::string ids =
      id_of(server.port(), "minutes.pdf") + "," + id_of(server.port(), "budget.md");
  // The ids go in with minutes.pdf first, yet the sources are expected with budget.md first, so
  // the request's order cannot produce the expected one.
  const RawResponse answer = http_request(
      server.port(), "GET",
      "/qvl/warehouse/ask/stream?question=When%20was%20the%20budget%20approved%3F&docs=" + ids);

  EXPECT_EQ(answer.head.rfind("HTTP/1.0 200", 0), 0u) << answer.head;
  EXPECT_EQ(answer.header("Content-Type"), "text/event-stream");
  EXPECT_EQ(answer.header("Cache-Control"), "no-store");
  // A stream's length is not known when its head is sent; under HTTP/1.0 the closing connection
  // marks the end of the body.
  EXPECT_EQ(answer.header("Content-Length"), "");
  const auto events = parse_events(answer.body);
  // The three scripted pieces arrive as three answer_token events at indexes 3 to 5, which puts
  // the result at index 6.
  EXPECT_EQ(event_names(events),
            (std::vector<std::string>{"stage", "stage", "answer_start", "answer_token",
                                      "answer_token", "answer_token", "result", "done"}));
  const Json& record = events.at(6).data;
  EXPECT_EQ(record["answer"], "Approved on 3 March [doc:minutes.pdf].");
  // budget.md names a term of the question, which weighs five times.
  EXPECT_EQ(record["sources"], Json::parse(R"(["budget.md", "minutes.pdf"])"));
  EXPECT_EQ(record["source_links"]["minutes.pdf"],
            "/qvl/warehouse/documents/" + id_of(server.port(), "minutes.pdf") + "/raw");

  // The model read the PDF's pages under their numbers.
  const std::string prompt =
      Json::parse(ollama_.server().requests().back().body)["messages"][1]["content"];
  EXPECT_NE(prompt.find("=== SOURCE: minutes.pdf ===\n[page 1]\nMinutes of the board"),
            std::string::npos)
      << prompt;
  EXPECT_NE(prompt.find("[page 2]\nThe budget was approved on 3 March."), std::string::npos);
}

TEST_F(AskBinary, APageThatLeavesMidAnswerEndsOnlyItsStream) {
  write_file(home_ / "My Veltrada" / "notes.md", "Meeting moved to Friday.");
  std::vector<std::string> many(300, "word ");
  ollama_.answer_chat(many, {0, std::chrono::milliseconds(2), {}});
  ServerProcess server(options());
  const int fd = connect_to("127.0.0.1", server.port());
  ASSERT_GE(fd, 0);
  const std::string request =
      "GET /qvl/warehouse/ask/stream?question=meeting HTTP/1.0\r\nHost: 127.0.0.1:" +
      std::to_string(server.port()) + "\r\n\r\n";
  // With MSG_NOSIGNAL a connection already closed by the server fails this check instead of
  // killing the test process with SIGPIPE.
  ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(request.size()));
  std::string seen;
  char buffer[4096];
  // The search covers everything received so far, because one recv may end in the middle of the
  // event's name.
  while (seen.find("event: answer_token") == std::string::npos) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    // Zero means the server closed the stream and a negative value an error; without this check
    // the loop would never end.
    ASSERT_GT(n, 0) << seen;
    seen.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);

  // The program goes on answering, and the lost page is no failure.
  write_file(home_ / "My Veltrada" / "other.md", "Lunch is at noon.");
  ollama_.answer_chat({"Noon."});
  const auto next = parse_events(
      http_request(server.port(), "GET", "/qvl/warehouse/ask/stream?question=lunch+noon").body);
  EXPECT_EQ(event_names(next).back(), "done");
  // Read after the second answer, so a line with this tag from either request fails the test.
  EXPECT_EQ(server.stderr_text().find("[local]"), std::string::npos) << server.stderr_text();
}

}  // namespace
}  // namespace vt::test
