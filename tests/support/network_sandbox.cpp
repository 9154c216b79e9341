/*
 * Moves the process into its own namespaces, gives the loopback interface the fake addresses, and
 * bind-mounts changed copies of system files from a private tmpfs. enter() does this step by step
 * and stops at the first required step that fails, leaving the reason in why_not. The other
 * functions only report the state it left, and leave_files() undoes the mounts at exit.
 */
#include "support/network_sandbox.hpp"

#include <fcntl.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "common/process.hpp"
#include "common/trust_store.hpp"
#include "support/test_certificates.hpp"

namespace vt::test::sandbox {
namespace fs = std::filesystem;

namespace {

bool entered = false;
// Set as soon as unshare succeeds, while `entered` waits for the last step. Between the two the
// process has left the host's network but has no finished sandbox.
bool moved = false;
bool with_ipv6 = false;
std::string why_not = "the sandbox was not entered";
fs::path scratch;  // a private tmpfs holding the sandbox's files
std::vector<fs::path> covered;  // system files mounted over

constexpr const char* kHosts =
    "127.0.0.1 localhost loop.example\n"
    "::1 localhost ip6-localhost\n"
    "10.1.2.3 lan.example mixed.example\n"
    "93.184.216.36 mixed.example other.example\n"
    "93.184.216.34 site-a.example www.site-a.example\n"
    "93.184.216.35 site-b.example\n"
    "2606:4700:10::34 site6.example\n"
    "fd00::53 lan6.example\n";

// The resolver asks the fake DNS server on 127.0.0.1, once and briefly.
constexpr const char* kResolver = "nameserver 127.0.0.1\noptions timeout:1 attempts:1\n";

// Returns false so that a step can record its reason and give up in one statement.
bool fail(std::string reason) {
  why_not = std::move(reason);
  return false;
}

bool write_text(const fs::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
  // The stream buffers the text, so a refused write, as /proc files may give, shows only once it
  // is flushed.
  return static_cast<bool>(out.flush());
}

std::string read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Root inside the user namespace, so that the programs it starts (ip) keep their rights there.
bool map_ids_to_root(uid_t uid, gid_t gid) {
  write_text("/proc/self/setgroups", "deny");  // absent on old kernels, which need no denial
  // The line reads "inside outside count": "0 1000 1" makes user 1000 appear as 0 and maps nobody
  // else. The kernel accepts an unprivileged gid_map only after setgroups has been denied, hence
  // the order.
  return write_text("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") &&
         write_text("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
}

// A program that cannot be run counts as failed, just like one with a non-zero exit status.
bool run(const std::vector<std::string>& argv) {
  try {
    return process::run_to_end(argv) == 0;
  } catch (const std::exception&) {
    return false;
  }
}

// The fixed places help where the search finds nothing, as the sbin folders are often not on an
// ordinary user's PATH.
std::string ip_program() {
  if (auto found = process::find_program("ip")) return found->string();
  for (const char* candidate : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip"})
    if (::access(candidate, X_OK) == 0) return candidate;
  return "";
}

// A bind mount hides the system file without changing it, and the file must already exist to be
// mounted over. It is noted in `covered` only once mounted, so that leave_files() unmounts nothing
// else.
bool cover(const fs::path& system_file, const std::string& content, const std::string& name) {
  const fs::path ours = scratch / name;
  if (!write_text(ours, content)) return fail("cannot write " + ours.string());
  if (::mount(ours.c_str(), system_file.c_str(), nullptr, MS_BIND, nullptr) != 0)
    return fail("cannot mount over " + system_file.string());
  covered.push_back(system_file);
  return true;
}

void leave_files() {
  // Undone in reverse order of mounting. MNT_DETACH lets the unmount succeed even while a file is
  // still open.
  for (auto it = covered.rbegin(); it != covered.rend(); ++it) ::umount2(it->c_str(), MNT_DETACH);
  if (!scratch.empty()) {
    ::umount2(scratch.c_str(), MNT_DETACH);
    ::rmdir(scratch.c_str());
  }
}

}  // namespace

bool enter() {
  // Read before unshare: in a new user namespace the ids show as the overflow id until they are
  // mapped, and the maps need the outside ids.
  const uid_t uid = ::geteuid();
  const gid_t gid = ::getegid();
  // Root may create the two namespaces directly; any other user needs a user namespace as well to
  // gain the rights for them.
  if (uid == 0) {
    if (::unshare(CLONE_NEWNET | CLONE_NEWNS) != 0)
      return fail("unshare of a network and mount namespace is refused here (as root)");
    moved = true;
  } else {
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNET | CLONE_NEWNS) != 0)
      return fail("unprivileged user namespaces are not available here");
    moved = true;
    if (!map_ids_to_root(uid, gid)) return fail("cannot map the user into its namespace");
  }
  // Nothing mounted here may reach the computer's own mount table.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return fail("cannot make the mounts private");

  const std::string ip = ip_program();
  if (ip.empty()) return fail("the ip program (iproute2) is missing");
  if (!run({ip, "link", "set", "lo", "up"})) return fail("cannot bring up the loopback interface");
  // The proxy trap needs no entry of its own, since it shares its address with kLan.
  for (const char* address : {kSiteA, kSiteB, kOther, kRebound, kLan})
    if (!run({ip, "addr", "add", std::string(address) + "/32", "dev", "lo"}))
      return fail(std::string("cannot add ") + address + " to the loopback interface");
  // Optional: a computer without IPv6 still gets a sandbox, and ipv6_active() tells the tests.
  with_ipv6 = run({ip, "-6", "addr", "add", std::string(kSiteV6) + "/128", "dev", "lo"}) &&
              run({ip, "-6", "addr", "add", std::string(kLanV6) + "/128", "dev", "lo"});

  char pattern[] = "/tmp/vt-sandbox-XXXXXX";
  if (!::mkdtemp(pattern)) return fail("cannot make a scratch folder");
  scratch = pattern;
  if (::mount("tmpfs", scratch.c_str(), "tmpfs", 0, "mode=0755") != 0)
    return fail("cannot mount a private tmpfs");
  // Registered before the first cover(), so the mounts are also undone when a later step fails.
  std::atexit(leave_files);

  std::string why;
  std::optional<TestCertificates> certificates = make_test_certificates(scratch, &why);
  if (!certificates) return fail(why);
  const fs::path bundle = trust_store::system_ca_bundle();
  if (!fs::exists(bundle)) return fail("the system CA bundle " + bundle.string() + " is missing");
  // Must be read before cover() hides the bundle. The test authority is appended, so the system's
  // own authorities stay in the list.
  const std::string trusted = read_text(bundle) + "\n" + read_text(certificates->authority);
  if (!cover("/etc/hosts", kHosts, "hosts") || !cover("/etc/resolv.conf", kResolver, "resolv.conf") ||
      !cover(bundle, trusted, "ca-bundle.crt"))
    return false;
  // A program that used a proxy from the environment would meet the trap instead of the site.
  const std::string proxy = "http://" + std::string(kProxyTrap) + ":" + std::to_string(kProxyTrapPort);
  for (const char* name : {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY",
                           "ALL_PROXY"})
    ::setenv(name, proxy.c_str(), 1);
  ::unsetenv("no_proxy");
  ::unsetenv("NO_PROXY");
  // Set last, so that active() stays false after a partial setup.
  entered = true;
  return true;
}

bool active() { return entered; }
bool left_host_network() { return moved; }
const std::string& skip_reason() { return why_not; }
bool ipv6_active() { return entered && with_ipv6; }

fs::path certificate() { return scratch / "site.crt"; }
fs::path private_key() { return scratch / "site.key"; }

// Without TLS the certificate and key paths stay empty.
FakeServerPlace place(const std::string& address, int port, bool tls) {
  FakeServerPlace p{address, port, {}, {}};
  if (tls) {
    p.certificate = certificate();
    p.key = private_key();
  }
  return p;
}

}  // namespace vt::test::sandbox
