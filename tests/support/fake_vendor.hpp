#pragma once
// A stand-in for the vendor web service on 127.0.0.1: accounts known by their key, one-time
// sign-in codes and sign-out, answered as the service does; every request is recorded. Other
// paths (hosted answers, pages, backup) are scripted through server().
#include <map>
#include <memory>
#include <optional>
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

  // POST /qvl/public/desktop/backup (multipart): 200 {"ok": true}, or the scripted status and
  // body for the next `times` uploads.
  void fail_uploads(int status, const std::string& body, int times = 1000000);
  // The uploads received, in order: each one's text fields and its file part.
  struct Upload {
    std::map<std::string, std::string> fields;
    std::string file_name;  // as in the part header
    std::string data;
  };
  std::vector<Upload> uploads() const;
  std::vector<std::string> uploaded_paths() const;  // each upload's "path" field

  // The recorded requests to one path, in order.
  std::vector<FakeRequest> requests(const std::string& path) const;
  std::size_t count(const std::string& path) const { return server_.count(path); }

  // A multipart/form-data body cut into its parts; a part whose headers hold filename= is the
  // file. Nothing when the body is not well formed (every part must end with CRLF and the
  // closing boundary must end the body).
  static std::optional<Upload> parse_multipart(const FakeRequest& request);

  struct Book;  // accounts and codes, shared with the request threads

 private:
  std::shared_ptr<Book> book_;
  FakeHttpServer server_;
};

}  // namespace vt::test
