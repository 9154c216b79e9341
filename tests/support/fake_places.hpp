#pragma once
// A stand-in for the Google Places API (New) Text Search on 127.0.0.1: it takes one key, answers
// key checks (field mask "places.id"), and answers review searches by their query text, then
// from a scripted sequence, then with an empty list. Every request is recorded.
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "support/fake_http_server.hpp"

namespace vt::test {

class FakePlaces {
 public:
  static constexpr const char* kGoodKey = "AIzaSyFAKE-places-0123456789-wxyz";

  FakePlaces();

  std::string base_url() const { return server_.base_url(); }

  // The key it takes (others get Google's 400 "API key not valid").
  void accept_key(const std::string& key);
  // The search for exactly this query text gets this reply (every time).
  void answer_query(const std::string& text_query, FakeReply reply);
  // The next searches without an answer of their own get these replies in order.
  void script(std::vector<FakeReply> replies);
  // What key checks get once the key is taken (default 200 with one place id).
  void answer_key_checks(FakeReply reply);
  // Runs before each review search is answered (on the server's thread).
  void on_search(std::function<void(const FakeRequest&)> hook);

  // 200 {"places": places}.
  static FakeReply places(const Json& places);
  // Google's error shape: {"error": {"code", "message", "status"}}.
  static FakeReply error(int status, const std::string& message);

  std::vector<FakeRequest> requests() const { return server_.requests(); }
  // The review searches received (requests with the full field mask), in order.
  std::vector<FakeRequest> searches() const;

 private:
  FakeReply answer(const FakeRequest& request);

  mutable std::mutex lock_;
  std::string key_ = kGoodKey;
  std::map<std::string, FakeReply> by_query_;
  std::deque<FakeReply> scripted_;
  FakeReply key_check_;
  std::function<void(const FakeRequest&)> hook_;
  FakeHttpServer server_;
};

}  // namespace vt::test
