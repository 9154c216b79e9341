#include "support/fake_vendor.hpp"

#include <mutex>

#include "common/json.hpp"

namespace vt::test {

struct FakeVendor::Book {
  std::mutex mutex;
  std::map<std::string, Account> accounts;
  std::map<std::string, std::string> codes;
};

namespace {

// The request's JSON member `name` as text; "" when the body is no JSON object or lacks it.
std::string member(const FakeRequest& request, const char* name) {
  Json body = Json::parse(request.body, nullptr, false);
  if (!body.is_object() || !body.contains(name) || !body[name].is_string()) return "";
  return body[name].get<std::string>();
}

}  // namespace

FakeVendor::FakeVendor() : book_(std::make_shared<Book>()) {
  auto book = book_;
  server_.on("POST", "/qvl/public/desktop/me", [book](const FakeRequest& r) {
    std::lock_guard lock(book->mutex);
    auto it = book->accounts.find(member(r, "key"));
    if (it == book->accounts.end()) return FakeReply::json(R"({"error": "bad_key"})", 401);
    const Account& a = it->second;
    return FakeReply::json(
        Json{{"email", a.email}, {"name", a.name}, {"picture", a.picture}}.dump());
  });
  server_.on("POST", "/qvl/public/desktop/exchange", [book](const FakeRequest& r) {
    std::lock_guard lock(book->mutex);
    auto it = book->codes.find(member(r, "code"));
    if (it == book->codes.end()) return FakeReply::json(R"({"error": "bad_code"})", 400);
    std::string key = it->second;
    book->codes.erase(it);
    return FakeReply::json(Json{{"key", key}}.dump());
  });
  server_.on("POST", "/qvl/public/desktop/signout", [book](const FakeRequest& r) {
    std::lock_guard lock(book->mutex);
    book->accounts.erase(member(r, "key"));
    return FakeReply::json(R"({"ok": true})");
  });
}

void FakeVendor::add_account(const std::string& key, Account account) {
  std::lock_guard lock(book_->mutex);
  book_->accounts[key] = std::move(account);
}

void FakeVendor::remove_account(const std::string& key) {
  std::lock_guard lock(book_->mutex);
  book_->accounts.erase(key);
}

void FakeVendor::add_code(const std::string& code, const std::string& key) {
  std::lock_guard lock(book_->mutex);
  book_->codes[code] = key;
}

std::vector<FakeRequest> FakeVendor::requests(const std::string& path) const {
  std::vector<FakeRequest> found;
  for (auto& r : server_.requests())
    if (r.path == path) found.push_back(std::move(r));
  return found;
}

}  // namespace vt::test
