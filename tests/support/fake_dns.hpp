#pragma once
// A DNS server on 127.0.0.1:53 (inside the network sandbox) that answers A queries from a
// script: each name has a list of IPv4 answers given one per query, the last one repeated.
// AAAA queries get no address; unknown names get NXDOMAIN. Answers carry a time-to-live of 0.
#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vt::test {

class FakeDns {
 public:
  // Throws when port 53 of 127.0.0.1 cannot be bound.
  FakeDns();
  ~FakeDns();
  FakeDns(const FakeDns&) = delete;
  FakeDns& operator=(const FakeDns&) = delete;

  void answer(const std::string& name, std::vector<std::string> addresses);
  // How many A queries the name got.
  int a_queries(const std::string& name) const;

 private:
  void serve();

  int socket_ = -1;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::map<std::string, std::vector<std::string>> script_;
  std::map<std::string, int> asked_;
  std::thread thread_;
};

}  // namespace vt::test
