// Overhead of the Ask stream over the model's own streaming: the real program answers across
// 100 documents of 100 KB each, with a fake Ollama that streams 200 tokens at a fixed pace.
// Prints, per run and as medians, the time from the request to the first answer_token event
// and to the end of the stream, minus the same times measured directly against the fake model.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "common/http_client.hpp"
#include "common/json.hpp"
#include "support/fake_ollama.hpp"
#include "support/server_process.hpp"
#include "support/temp_dir.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using vt::Json;
namespace test = vt::test;

// The first report title spells out "all 100", so changing this count means changing that text
// too. The three-digit file names keep one width only up to 1,000 documents.
constexpr int kDocuments = 100;
constexpr std::size_t kDocumentBytes = 100 * 1024;
constexpr int kTokens = 200;
// With the pace below, these set the scale of the floor: 100 ms, then 200 tokens 5 ms apart, is
// roughly 1.1 s for a whole answer.
constexpr auto kFirstTokenDelay = std::chrono::milliseconds(100);
constexpr auto kPace = std::chrono::milliseconds(5);
constexpr int kRuns = 7;

double ms_since(Clock::time_point start, Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(t - start).count();
}

// Both times start at zero, and through_program uses a zero first_token_ms to mean that no token
// has been seen yet.
struct Timing {
  double first_token_ms = 0;
  double total_ms = 0;
};

// A document of about 100 KB of words, a few of them the question's terms.
std::string document_text(int n) {
  // The modulus 12 in the loop must equal the number of words here, or the index would miss words
  // or run off the array.
  const char* words[] = {"report",  "quarter", "revenue", "growth", "market", "customer",
                         "product", "team",    "review",  "budget", "plan",   "summary"};
  std::string text;
  // Unsigned arithmetic wraps by definition, so each n gives the same text on every run. For n = 0
  // the first step makes seed 12345: its high half is 0, which picks "report", and bits 8 and 9
  // are clear, which adds ".\n".
  unsigned seed = static_cast<unsigned>(n) * 2654435761u;
  while (text.size() < kDocumentBytes) {
    seed = seed * 1103515245u + 12345u;
    // The word comes from the high bits because the low bits of such a generator repeat after
    // short cycles.
    text += words[(seed >> 16) % 12];
    text += (seed & 0x300) == 0 ? ".\n" : " ";
  }
  // The last word can overshoot, so the text is cut to exactly 102,400 bytes.
  text.resize(kDocumentBytes);
  return text;
}

// The model alone: the same chat request straight to the fake.
Timing direct(const std::string& ollama) {
  vt::http::Request request;
  request.method = "POST";
  request.url = ollama + "/api/chat";
  request.body = R"({"model": "llama3:8b", "stream": true})";
  request.timeout_s = 60;
  Timing t;
  const auto start = Clock::now();
  bool first = true;
  vt::http::send_lines(request, [&](std::string_view) {
    // Only the first line sets this time; later lines just keep the stream being read to its end.
    if (first) t.first_token_ms = ms_since(start, Clock::now());
    first = false;
    return true;
  });
  t.total_ms = ms_since(start, Clock::now());
  return t;
}

// The Ask stream of the program, read as the page reads it.
Timing through_program(int port, const std::string& query) {
  Timing t;
  // The connection is opened before the clock starts, so its setup is not part of the program's
  // times. A failed connection returns both times as zero.
  const int fd = test::connect_to("127.0.0.1", port);
  if (fd < 0) return t;
  // HTTP/1.0 has no chunked bodies, so no chunk sizes can split an event name, and the close of
  // the connection marks the end of the stream.
  const std::string request = "GET /qvl/warehouse/ask/stream?" + query +
                              " HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
  const auto start = Clock::now();
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  // Everything received is kept, because an event name can be split between two reads, such as
  // "event: answer" and then "_token".
  std::string seen;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    seen.append(buffer, static_cast<std::size_t>(n));
    if (t.first_token_ms == 0 && seen.find("event: answer_token") != std::string::npos)
      t.first_token_ms = ms_since(start, Clock::now());
  }
  t.total_ms = ms_since(start, Clock::now());
  ::close(fd);
  if (seen.find("event: done") == std::string::npos) std::fprintf(stderr, "stream without done\n");
  return t;
}

// Takes a copy because sorting reorders it. The list must not be empty; with seven runs the result
// is element 3, the true middle.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void report(const char* title, int port, const std::string& query, const std::string& ollama) {
  std::vector<double> first_over, total_over, floor_first, floor_total;
  through_program(port, query);  // warm-up: the first scan of the folders
  for (int run = 0; run < kRuns; ++run) {
    const Timing model = direct(ollama);
    const Timing program = through_program(port, query);
    floor_first.push_back(model.first_token_ms);
    floor_total.push_back(model.total_ms);
    // Each run is compared with the model timing taken just before it, so the printed overhead is
    // the median of paired differences, not the difference of two medians.
    first_over.push_back(program.first_token_ms - model.first_token_ms);
    total_over.push_back(program.total_ms - model.total_ms);
  }
  std::printf("%s\n", title);
  std::printf("  model alone (floor):        first token %7.1f ms, whole answer %7.1f ms\n",
              median(floor_first), median(floor_total));
  std::printf("  overhead to first token:    median %7.1f ms  (min %.1f, max %.1f)\n",
              median(first_over), *std::min_element(first_over.begin(), first_over.end()),
              *std::max_element(first_over.begin(), first_over.end()));
  std::printf("  overhead on whole answer:   median %7.1f ms  (min %.1f, max %.1f)\n",
              median(total_over), *std::min_element(total_over.begin(), total_over.end()),
              *std::max_element(total_over.begin(), total_over.end()));
}

}  // namespace

int main() {
  // Locals are destroyed in reverse order, so the server goes first, then the fake model it talks
  // to, then the folder that holds its files.
  test::TempDir dir("vt-bench-ask");
  const auto home = dir / "home";
  test::write_file(home / "config.json", R"({"ai": {"provider": "ollama"}})");
  std::string ids;
  for (int i = 0; i < kDocuments; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "doc%03d.md", i);
    test::write_file(home / "My Veltrada" / name, document_text(i));
  }
  test::FakeOllama ollama;
  ollama.set_models({{"llama3:8b", 1000}});
  ollama.answer_chat(std::vector<std::string>(kTokens, "word "), {0, kPace, kFirstTokenDelay});

  test::ServerOptions options;
  options.home = home;
  options.env = {{"VT_OLLAMA", ollama.base_url()}};
  test::ServerProcess server(options);

  const Json listing =
      Json::parse(test::http_request(server.port(), "GET", "/qvl/warehouse/documents").body);
  int taken = 0;
  // Joins the first ten ids with commas for the docs parameter; later documents are passed over.
  for (const auto& d : listing["documents"])
    if (taken++ < 10) ids += (ids.empty() ? "" : ",") + d["document_id"].get<std::string>();

  std::printf(
      "Ask stream: %d documents of %zu KB, %d tokens every %lld ms after %lld ms, %d runs\n",
      kDocuments, kDocumentBytes / 1024, kTokens, static_cast<long long>(kPace.count()),
      static_cast<long long>(kFirstTokenDelay.count()), kRuns);
  // Both reports ask the same question, whose four terms are all among the generated words, so
  // only the choice of documents differs.
  report("No documents chosen (all 100 read and scored):", server.port(),
         "question=quarter%20revenue%20growth%20budget", ollama.base_url());
  report("Ten documents chosen:", server.port(),
         "question=quarter%20revenue%20growth%20budget&docs=" + ids, ollama.base_url());
  return 0;
}
