/*
 * Answers DNS queries over UDP from one background thread. For each packet it parses the question,
 * looks the name up in the script, and builds a reply that repeats the id and the question. The
 * script and the query counts are shared with the test's thread under the mutex. Names from
 * packets are put in lower case, so scripted names must be lower case to match.
 */
#include "support/fake_dns.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <stdexcept>

namespace vt::test {
namespace {

constexpr std::uint16_t kTypeA = 1;
constexpr std::size_t kHeader = 12;

// The query's name (lower case, dotted) and the offset just past its question; 0 when malformed.
std::size_t read_question(const unsigned char* packet, std::size_t size, std::string& name,
                          std::uint16_t& type) {
  std::size_t at = kHeader;
  while (at < size && packet[at] != 0) {
    const std::size_t length = packet[at];
    // A label has at most 63 bytes; larger values mark compression pointers, which are not
    // followed. The second test keeps the label and the byte after it inside the packet.
    if (length > 63 || at + 1 + length >= size) return 0;
    if (!name.empty()) name += '.';
    for (std::size_t i = 0; i < length; ++i)
      name += static_cast<char>(std::tolower(packet[at + 1 + i]));
    at += 1 + length;
  }
  // The closing zero, type and class take five bytes. For `a.b` the question starts at 12, the
  // zero is at 16 and the result is 21.
  if (at + 5 > size) return 0;
  type = static_cast<std::uint16_t>(packet[at + 1] << 8 | packet[at + 2]);
  return at + 5;
}

// DNS numbers go high byte first.
void put16(std::string& out, std::uint16_t value) {
  out += static_cast<char>(value >> 8);
  out += static_cast<char>(value & 0xFF);
}

}  // namespace

FakeDns::FakeDns() {
  socket_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(53);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (socket_ < 0 || ::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    if (socket_ >= 0) ::close(socket_);
    throw std::runtime_error("cannot bind 127.0.0.1:53");
  }
  thread_ = std::thread([this] { serve(); });
}

FakeDns::~FakeDns() {
  // The thread sees the flag within the 50 ms poll timeout. The socket is closed only after the
  // join, so the thread cannot use a closed descriptor.
  stopping_ = true;
  thread_.join();
  ::close(socket_);
}

// The query count is kept when a list is replaced, so a name already asked twice goes on at the
// third entry of the new list, or its last.
void FakeDns::answer(const std::string& name, std::vector<std::string> addresses) {
  std::lock_guard lock(mutex_);
  script_[name] = std::move(addresses);
}

int FakeDns::a_queries(const std::string& name) const {
  std::lock_guard lock(mutex_);
  auto it = asked_.find(name);
  return it == asked_.end() ? 0 : it->second;
}

void FakeDns::serve() {
  unsigned char packet[1500];
  while (!stopping_) {
    pollfd p{socket_, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    sockaddr_in from{};
    socklen_t from_size = sizeof from;
    const ssize_t n = ::recvfrom(socket_, packet, sizeof packet, 0,
                                 reinterpret_cast<sockaddr*>(&from), &from_size);
    if (n < static_cast<ssize_t>(kHeader)) continue;
    std::string name;
    std::uint16_t type = 0;
    const std::size_t end = read_question(packet, static_cast<std::size_t>(n), name, type);
    if (end == 0) continue;

    std::vector<std::string> answers;
    bool known = false;
    {
      std::lock_guard lock(mutex_);
      auto it = script_.find(name);
      known = it != script_.end();
      // A known name with an empty list, or asked for another type, gets a success reply without
      // records, and the query is not counted.
      if (known && type == kTypeA && !it->second.empty()) {
        int& asked = asked_[name];
        // With two addresses the queries pick 0, 1, 1 and so on.
        const std::size_t pick = std::min<std::size_t>(asked, it->second.size() - 1);
        answers.push_back(it->second[pick]);
        ++asked;
      }
    }
    std::string reply(reinterpret_cast<const char*>(packet), 2);  // the query's id
    const bool recursion = packet[2] & 0x01;
    reply += static_cast<char>(0x84 | (recursion ? 0x01 : 0x00));  // answer, authoritative
    reply += static_cast<char>(known ? 0x80 : 0x83);                // recursion available; NXDOMAIN
    // The header's four counts: questions, answers, authority and additional records.
    put16(reply, 1);
    put16(reply, static_cast<std::uint16_t>(answers.size()));
    put16(reply, 0);
    put16(reply, 0);
    reply.append(reinterpret_cast<const char*>(packet) + kHeader, end - kHeader);
    for (const std::string& a : answers) {
      in_addr address{};
      inet_pton(AF_INET, a.c_str(), &address);
      // The top two bits mark a pointer and the rest is offset 12, where the question begins.
      put16(reply, 0xC00C);  // the name of the question
      put16(reply, kTypeA);
      put16(reply, 1);  // class IN
      put16(reply, 0);  // time-to-live 0
      put16(reply, 0);
      put16(reply, 4);
      reply.append(reinterpret_cast<const char*>(&address), 4);
    }
    ::sendto(socket_, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), from_size);
  }
}

}  // namespace vt::test
