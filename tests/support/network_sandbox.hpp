#pragma once
// A private copy of the internet for black-box tests of the fetch rules. The test process (and
// every program it starts) moves into a network and mount namespace of its own, where only the
// loopback interface exists, so no packet can leave the computer. Public-looking addresses are
// added to that interface for fake web sites on ports 80 and 443; a hosts file, a resolver
// configuration (name server 127.0.0.1, for a fake DNS server) and a CA bundle that also trusts
// a test authority are mounted over the system's files inside the namespace only.
//
// Nothing here changes the program under test: it sees ordinary public addresses.
#include <filesystem>
#include <string>

#include "support/fake_http_server.hpp"

namespace vt::test::sandbox {

// The fake internet's addresses and the names the hosts file gives them.
inline constexpr const char* kSiteA = "93.184.216.34";   // site-a.example, www.site-a.example
inline constexpr const char* kSiteB = "93.184.216.35";   // site-b.example
inline constexpr const char* kOther = "93.184.216.36";   // other.example; mixed.example's half
inline constexpr const char* kRebound = "93.184.216.37"; // only through the fake DNS server
inline constexpr const char* kLan = "10.1.2.3";          // lan.example; mixed.example's half
inline constexpr const char* kSiteV6 = "2606:4700:10::34";  // site6.example (when IPv6 works)
inline constexpr const char* kLanV6 = "fd00::53";            // lan6.example (when IPv6 works)
// Every proxy variable (http_proxy, https_proxy, all_proxy, in both cases) names this trap.
inline constexpr const char* kProxyTrap = "10.1.2.3";
inline constexpr int kProxyTrapPort = 3128;

// Enters the sandbox. Must run before any thread starts. False when this computer does not
// allow it (skip_reason() then says why); the process may then share the computer's network.
bool enter();

// Whether enter() succeeded; and otherwise why not.
bool active();
// Whether the process left the computer's network, even when the sandbox could not be finished
// (its loopback address may then be unusable).
bool left_host_network();
const std::string& skip_reason();
// Whether the IPv6 address above could be added too.
bool ipv6_active();

// The server certificate (for every fake name and 127.0.0.1) and its key, signed by the test
// authority that the sandbox's CA bundle trusts.
std::filesystem::path certificate();
std::filesystem::path private_key();

// Where a fake site listens: the address and port, over TLS with the certificate above.
FakeServerPlace place(const std::string& address, int port, bool tls = false);

}  // namespace vt::test::sandbox
