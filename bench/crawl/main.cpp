// The section crawl (24 fetches at once, each a guarded request: address test, pinned
// connection, body cap, link extraction) over a generated site of 300 pages, beside the floor:
// libcurl's multi interface fetching the same 300 addresses, 24 at a time, doing nothing else.
// Both run inside the network sandbox against the same fake site.
#include <curl/curl.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/support/measure.hpp"
#include "support/fake_http_server.hpp"
#include "support/network_sandbox.hpp"
#include "track/web_crawl.hpp"

namespace {

using vt::bench::Clock;
using vt::test::FakeReply;

constexpr int kPages = 300;
constexpr int kFanOut = 4;
constexpr int kParallel = 24;
constexpr int kRounds = 5;

std::string page_url(int i) { return "http://site-a.example/s/" + std::to_string(i); }

// Page i links to its children 4i+1 to 4i+4, with a few kilobytes of prose besides.
FakeReply page(int i) {
  std::string body = "<html><head><title>Page " + std::to_string(i) + "</title></head><body>";
  for (int k = 0; k < 40; ++k)
    body += "<p>Paragraph " + std::to_string(k) + " of a generated page, long enough to read.</p>";
  for (int c = kFanOut * i + 1; c <= kFanOut * i + kFanOut && c < kPages; ++c)
    body += "<a href=\"/s/" + std::to_string(c) + "\">child</a>";
  return FakeReply::typed(200, body + "</body></html>", "text/html; charset=utf-8");
}

size_t discard(char*, size_t size, size_t count, void*) { return size * count; }

// Every address fetched through one multi handle, `kParallel` transfers at a time.
double curl_multi_ms(const std::vector<std::string>& urls) {
  const auto start = Clock::now();
  CURLM* multi = curl_multi_init();
  std::size_t next = 0;
  int running = 0;
  auto add = [&] {
    CURL* easy = curl_easy_init();
    curl_easy_setopt(easy, CURLOPT_URL, urls[next++].c_str());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, discard);
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
    curl_multi_add_handle(multi, easy);
  };
  while (next < urls.size() && next < static_cast<std::size_t>(kParallel)) add();
  do {
    curl_multi_perform(multi, &running);
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
      if (msg->msg != CURLMSG_DONE) continue;
      curl_multi_remove_handle(multi, msg->easy_handle);
      curl_easy_cleanup(msg->easy_handle);
      if (next < urls.size()) add();
    }
    if (running > 0) curl_multi_poll(multi, nullptr, 0, 100, nullptr);
  } while (running > 0 || next < urls.size());
  curl_multi_cleanup(multi);
  return vt::bench::ms_since(start);
}

}  // namespace

int main() {
  if (!vt::test::sandbox::enter()) {
    std::printf("skipped: %s\n", vt::test::sandbox::skip_reason().c_str());
    return 0;
  }
  curl_global_init(CURL_GLOBAL_DEFAULT);
  vt::test::FakeHttpServer site(vt::test::sandbox::place(vt::test::sandbox::kSiteA, 80));
  std::vector<std::string> urls;
  for (int i = 0; i < kPages; ++i) {
    site.on("GET", "/s/" + std::to_string(i), page(i));
    urls.push_back(page_url(i));
  }

  std::vector<double> crawl_ms, floor_ms;
  std::size_t found = 0;
  for (int round = 0; round < kRounds; ++round) {
    const auto start = Clock::now();
    found = vt::track::crawl_scoped(page_url(0), "site-a.example", "http://site-a.example/s",
                                    kPages + 1).size();
    crawl_ms.push_back(vt::bench::ms_since(start));
    floor_ms.push_back(curl_multi_ms(urls));
  }
  const double crawl = vt::bench::median(crawl_ms);
  const double floor = vt::bench::median(floor_ms);
  std::printf("crawl of %d pages (found %zu), %d at a time: %.1f ms\n", kPages, found, kParallel, crawl);
  std::printf("curl multi, the same %d addresses, %d at a time: %.1f ms\n", kPages, kParallel, floor);
  std::printf("ratio crawl / curl multi: %.2f\n", crawl / floor);
  curl_global_cleanup();
  return 0;
}
