/*
 * Answers four POST routes, registered in the constructor, from one Book of accounts, codes and
 * scripted upload failures. The handlers run on the server's threads and the test changes the Book
 * from its own, so both sides take its mutex. Uploads are not kept in the Book: `uploads` parses
 * them afresh from the server's request log.
 */
#include "support/fake_vendor.hpp"

#include <mutex>

#include "common/json.hpp"

namespace vt::test {

struct FakeVendor::Book {
  std::mutex mutex;
  std::map<std::string, Account> accounts;
  std::map<std::string, std::string> codes;
  // While above zero, each upload gets `failure` and lowers this by one.
  int failures_left = 0;
  FakeReply failure;
};

namespace {

// The request's JSON member `name` as text; "" when the body is no JSON object or lacks it.
std::string member(const FakeRequest& request, const char* name) {
  // With exceptions off, bad JSON yields a discarded value, which fails the is_object test below.
  Json body = Json::parse(request.body, nullptr, false);
  if (!body.is_object() || !body.contains(name) || !body[name].is_string()) return "";
  return body[name].get<std::string>();
}

}  // namespace

FakeVendor::FakeVendor() : book_(std::make_shared<Book>()) {
  // The handlers capture this shared pointer rather than `this`, so the Book lives as long as any
  // of them.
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
    // Copied before the erase, which destroys the entry. Lookup and erase happen under one lock,
    // so two requests at once cannot both redeem the same code.
    std::string key = it->second;
    book->codes.erase(it);
    return FakeReply::json(Json{{"key", key}}.dump());
  });
  server_.on("POST", "/qvl/public/desktop/backup", [book](const FakeRequest&) {
    std::lock_guard lock(book->mutex);
    // After fail_uploads with `times` 2, two uploads get the failure and the third gets the 200.
    if (book->failures_left > 0) {
      --book->failures_left;
      return book->failure;
    }
    return FakeReply::json(R"({"ok": true})");
  });
  server_.on("POST", "/qvl/public/desktop/signout", [book](const FakeRequest& r) {
    std::lock_guard lock(book->mutex);
    // An unknown key is no error. Once erased, the same key gets 401 from the "me" route.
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

void FakeVendor::fail_uploads(int status, const std::string& body, int times) {
  std::lock_guard lock(book_->mutex);
  // Replaces what was left of an earlier script; 0 ends the failures at once.
  book_->failures_left = times;
  book_->failure = FakeReply::json(body, status);
}

std::optional<FakeVendor::Upload> FakeVendor::parse_multipart(const FakeRequest& request) {
  const std::string type = request.header("Content-Type").value_or("");
  const std::string lead = "multipart/form-data; boundary=";
  if (type.rfind(lead, 0) != 0) return std::nullopt;
  // The rest of the header is taken as the boundary, as it stands: "boundary=XY" gives the
  // delimiter "--XY".
  const std::string dash = "--" + type.substr(lead.size());
  const std::string& body = request.body;
  // The size test comes first because the subtraction would wrap on a body shorter than the
  // closing line.
  if (body.size() < dash.size() + 4 || body.compare(body.size() - dash.size() - 4, std::string::npos, dash + "--\r\n") != 0)
    return std::nullopt;
  Upload upload;
  std::size_t at = 0;
  // `at` stands at the start of a delimiter on each pass: CRLF after it opens another part,
  // anything else leaves the loop for the final check.
  while (body.compare(at, dash.size() + 2, dash + "\r\n") == 0) {
    at += dash.size() + 2;
    const std::size_t headers_end = body.find("\r\n\r\n", at);
    if (headers_end == std::string::npos) return std::nullopt;
    const std::string headers = body.substr(at, headers_end - at);
    const std::size_t data_start = headers_end + 4;
    // The CRLF before a delimiter belongs to the delimiter, so it is left out of the data, while
    // line breaks within the data stay.
    const std::size_t next = body.find("\r\n" + dash, data_start);
    if (next == std::string::npos) return std::nullopt;
    std::string data = body.substr(data_start, next - data_start);
    const auto name_at = headers.find("name=\"");
    if (name_at == std::string::npos) return std::nullopt;
    // 6 is the length of name=" and the value runs to the next quote; 10 does the same for
    // filename=" below.
    const std::string name = headers.substr(name_at + 6, headers.find('"', name_at + 6) - name_at - 6);
    if (auto file_at = headers.find("filename=\""); file_at != std::string::npos) {
      // The result holds one file, so a later file part replaces an earlier one.
      upload.file_name = headers.substr(file_at + 10, headers.find('"', file_at + 10) - file_at - 10);
      upload.data = std::move(data);
    } else {
      upload.fields[name] = std::move(data);
    }
    at = next + 2;
  }
  // Exactly the closing line must remain, so text after it or a broken delimiter rejects the whole
  // body.
  if (body.compare(at, std::string::npos, dash + "--\r\n") != 0) return std::nullopt;
  return upload;
}

std::vector<FakeVendor::Upload> FakeVendor::uploads() const {
  std::vector<Upload> all;
  for (const FakeRequest& r : requests("/qvl/public/desktop/backup"))
    if (auto upload = parse_multipart(r)) all.push_back(std::move(*upload));
  return all;
}

std::vector<std::string> FakeVendor::uploaded_paths() const {
  std::vector<std::string> paths;
  // A missing field gives "", which keeps the positions equal to those in `uploads`.
  for (const Upload& upload : uploads()) paths.push_back(upload.fields.count("path") ? upload.fields.at("path") : "");
  return paths;
}

}  // namespace vt::test
