/*
 * Plays a place search service behind one POST route, with replies that tests set beforehand.
 * Setters and the request handler share their state under one lock, so replies can be changed
 * while the server runs.
 */
#include "support/fake_places.hpp"

namespace vt::test {

FakePlaces::FakePlaces() : key_check_(places(Json::array({{{"id", "ChIJcheck"}}}))) {
  server_.on("POST", "/v1/places:searchText", [this](const FakeRequest& r) { return answer(r); });
}

void FakePlaces::accept_key(const std::string& key) {
  std::lock_guard lock(lock_);
  key_ = key;
}

void FakePlaces::answer_query(const std::string& text_query, FakeReply reply) {
  std::lock_guard lock(lock_);
  by_query_[text_query] = std::move(reply);
}

void FakePlaces::script(std::vector<FakeReply> replies) {
  std::lock_guard lock(lock_);
  scripted_.assign(replies.begin(), replies.end());
}

void FakePlaces::answer_key_checks(FakeReply reply) {
  std::lock_guard lock(lock_);
  key_check_ = std::move(reply);
}

void FakePlaces::on_search(std::function<void(const FakeRequest&)> hook) {
  std::lock_guard lock(lock_);
  hook_ = std::move(hook);
}

FakeReply FakePlaces::places(const Json& places) {
  return FakeReply::json(Json{{"places", places}}.dump());
}

FakeReply FakePlaces::error(int status, const std::string& message) {
  return FakeReply::json(
      Json{{"error", {{"code", status}, {"message", message}, {"status", "FAILED"}}}}.dump(), status);
}

// Key checks are told apart by their field mask, places.id alone. Searches refused for a wrong key
// are still included.
std::vector<FakeRequest> FakePlaces::searches() const {
  std::vector<FakeRequest> out;
  for (const FakeRequest& r : server_.requests())
    if (r.header("X-Goog-FieldMask").value_or("") != "places.id") out.push_back(r);
  return out;
}

FakeReply FakePlaces::answer(const FakeRequest& request) {
  std::lock_guard lock(lock_);
  if (request.header("X-Goog-Api-Key").value_or("") != key_)
    return error(400, "API key not valid. Please pass a valid API key.");
  if (request.header("X-Goog-FieldMask").value_or("") == "places.id") return key_check_;
  // The hook runs with lock_ held, so a setter called from another thread waits until it returns.
  if (hook_) hook_(request);
  // With exceptions turned off, a malformed body gives a value that isn't an object, and the query
  // becomes "".
  const Json body = Json::parse(request.body, nullptr, false);
  const std::string query = body.is_object() ? body.value("textQuery", "") : "";
  // A reply set for the query wins and can be used again; a scripted one is used once, in order.
  if (auto it = by_query_.find(query); it != by_query_.end()) return it->second;
  if (!scripted_.empty()) {
    FakeReply next = scripted_.front();
    scripted_.pop_front();
    return next;
  }
  return places(Json::array());
}

}  // namespace vt::test
