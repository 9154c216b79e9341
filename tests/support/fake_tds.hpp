#pragma once
// A scripted SQL Server for tests of the ODBC glue: the TDS 7.4 protocol on a free loopback
// port, with pre-login (no encryption), a login that any user and password pass, SQL batches
// and RPC calls. A SELECT answers the one scripted result set, every other statement succeeds
// with no rows. Each statement is kept, RPC parameters with their values, so tests can see
// that values travel apart from the SQL text.
#include <mutex>
#include <string>
#include <vector>

#include "support/loopback_listener.hpp"

namespace vt::test {

class FakeTds {
 public:
  // The scripted result: column names and rows of texts (an absent value: null).
  struct ResultSet {
    std::vector<std::string> columns;
    std::vector<std::vector<std::string>> rows;
  };

  explicit FakeTds(ResultSet select_result);
  ~FakeTds();
  FakeTds(const FakeTds&) = delete;
  FakeTds& operator=(const FakeTds&) = delete;

  int port() const { return listener_.port(); }
  // The statements received: "login <user> / <password>", batch texts as they are, RPC calls
  // as "rpc <procedure>: <values>" with the values joined by " | ", "transaction request".
  std::vector<std::string> statements();

 private:
  void serve(int client);
  void record_login(const std::string& payload);
  std::string answer_batch(const std::string& sql);
  std::string answer_rpc(const std::string& payload);
  std::string rows_for(const std::string& sql);

  ResultSet result_;
  std::mutex mutex_;
  std::vector<std::string> statements_;
  LoopbackListener listener_;  // last: stopped before the rest goes away
};

}  // namespace vt::test
