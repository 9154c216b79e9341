#include "http/event_stream.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vt::server {
namespace {

// Keeps every write apart; refuses everything once `gone` is set, as a closed connection does.
class WriteLog : public Responder {
 public:
  bool begin(int s, const Headers& h) override {
    started_ = true;
    status = s;
    headers = h;
    return !gone;
  }
  bool write(std::string_view data) override {
    if (gone) return false;
    writes.emplace_back(data);
    return true;
  }
  bool gone = false;
  int status = 0;
  Headers headers;
  std::vector<std::string> writes;
};

TEST(EventStream, EventFraming) {
  EXPECT_EQ(sse_event("answer_token", Json{{"text", "caf\xC3\xA9\n\"x\""}}),
            "event: answer_token\ndata: {\"text\": \"caf\\u00e9\\n\\\"x\\\"\"}\n\n");
  EXPECT_EQ(sse_event("done", Json::object()), "event: done\ndata: {}\n\n");
}

// No Content-Length: the stream ends with the connection. Each event is one write, so that it
// leaves on its own.
TEST(EventStream, HeadThenOneWritePerEvent) {
  WriteLog out;
  EXPECT_TRUE(begin_event_stream(out));
  EXPECT_EQ(out.status, 200);
  EXPECT_EQ(out.headers, (Headers{{"Content-Type", "text/event-stream"},
                                  {"Cache-Control", "no-store"},
                                  {"X-Content-Type-Options", "nosniff"}}));
  EXPECT_TRUE(send_event(out, "stage", Json{{"label", "Reading"}}));
  EXPECT_TRUE(send_event(out, "done", Json::object()));
  EXPECT_EQ(out.writes, (std::vector<std::string>{"event: stage\ndata: {\"label\": \"Reading\"}\n\n",
                                                  "event: done\ndata: {}\n\n"}));

  WriteLog left;
  left.gone = true;
  EXPECT_FALSE(begin_event_stream(left));
  EXPECT_FALSE(send_event(left, "done", Json::object()));
}

}  // namespace
}  // namespace vt::server
