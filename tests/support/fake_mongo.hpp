#pragma once
// A scripted MongoDB server for tests: the wire protocol (OP_QUERY for the first hello, OP_MSG
// after it) on a free loopback port, answering hello, ping, listCollections, find, insert,
// update (replacement, with upsert) and delete from collections held in memory, with equality
// filters only. Every command it received is kept by name.
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "support/loopback_listener.hpp"

namespace vt::test {

class FakeMongo {
 public:
  FakeMongo();
  ~FakeMongo();
  FakeMongo(const FakeMongo&) = delete;
  FakeMongo& operator=(const FakeMongo&) = delete;

  int port() const { return listener_.port(); }
  // mongodb://127.0.0.1:<port>/<database>
  std::string url(const std::string& database) const;
  // Adds documents, given as canonical extended JSON objects ({"$oid": ...} and the like).
  void seed(const std::string& collection, const std::vector<std::string>& documents);
  // A collection's documents as relaxed extended JSON texts, in order.
  std::vector<std::string> documents(const std::string& collection);
  std::vector<std::string> commands();

 private:
  void serve(int client);
  // The reply document (BSON bytes) to a command document and its OP_MSG document sequences.
  std::string answer(const std::string& body, const std::map<std::string, std::vector<std::string>>& sequences);

  std::mutex mutex_;
  std::map<std::string, std::vector<std::string>> collections_;  // canonical extended JSON
  std::vector<std::string> commands_;
  LoopbackListener listener_;  // last: stopped before the rest goes away
};

}  // namespace vt::test
