#pragma once
// A stand-in for the vendor web service on 127.0.0.1: accounts known by their key, one-time
// sign-in codes and sign-out, answered as the service does; every request is recorded. Other
// paths (hosted answers, pages, backup) are scripted through server().
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/fake_http_server.hpp"

namespace vt::test {

class FakeVendor {
 public:
  struct Account {
    std::string email;
    std::string name;
    std::string picture;
  };

  FakeVendor();

  std::string base_url() const { return server_.base_url(); }
  FakeHttpServer& server() { return server_; }

  // POST /qvl/public/desktop/me {key}: 200 {email, name, picture} for a known key, else 401.
  void add_account(const std::string& key, Account account);
  void remove_account(const std::string& key);
  // POST /qvl/public/desktop/exchange {code}: 200 {key} once for a known code, else 400.
  void add_code(const std::string& code, const std::string& key);
  // POST /qvl/public/desktop/signout {key} answers {"ok": true} and forgets the key.

  // The recorded requests to one path, in order.
  std::vector<FakeRequest> requests(const std::string& path) const;
  std::size_t count(const std::string& path) const { return server_.count(path); }

  struct Book;  // accounts and codes, shared with the request threads

 private:
  std::shared_ptr<Book> book_;
  FakeHttpServer server_;
};

}  // namespace vt::test
