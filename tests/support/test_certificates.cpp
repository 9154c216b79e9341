/*
 * Runs the openssl program three times: for a self-signed authority, for a server key with its
 * signing request, and for the certificate signed from that request with the authority's key. The
 * third run reads what the first two left in the folder, so the order is fixed. The configuration
 * texts are written before any of them. The first failure ends the work with a reason in `why`,
 * and files made up to then stay in the folder.
 */
#include "support/test_certificates.hpp"

#include <fstream>
#include <vector>

#include "common/process.hpp"

namespace vt::test {
namespace fs = std::filesystem;

namespace {

constexpr const char* kAuthorityConfig =
    "[req]\nprompt = no\ndistinguished_name = dn\nx509_extensions = ca\n"
    "[dn]\nCN = Veltrada test authority\n"
    "[ca]\nbasicConstraints = critical, CA:TRUE\nkeyUsage = critical, keyCertSign, cRLSign\n"
    "subjectKeyIdentifier = hash\n";
constexpr const char* kServerConfig = "[req]\nprompt = no\ndistinguished_name = dn\n[dn]\nCN = site-a.example\n";
// Handed to the signing step with -extfile, because the request itself carries no host names
// beyond its CN. TLS clients match the host against subjectAltName, so a new fake host or address
// has to be added here.
constexpr const char* kServerExtensions =
    "basicConstraints = CA:FALSE\nkeyUsage = critical, digitalSignature\n"
    "extendedKeyUsage = serverAuth\n"
    "subjectAltName = DNS:site-a.example, DNS:www.site-a.example, DNS:site-b.example, "
    "DNS:other.example, DNS:mixed.example, DNS:lan.example, DNS:rebind.example, "
    "DNS:loop.example, DNS:site6.example, DNS:localhost, IP:127.0.0.1, IP:10.1.2.3, "
    "IP:93.184.216.34, IP:93.184.216.35, IP:93.184.216.36, IP:93.184.216.37\n";

bool write_text(const fs::path& file, const char* text) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
  // Flushing now brings a late write error into the result; the destructor would drop it.
  return static_cast<bool>(out.flush());
}

}  // namespace

std::optional<TestCertificates> make_test_certificates(const fs::path& folder, std::string* why) {
  const std::optional<fs::path> openssl = process::find_program("openssl");
  if (!openssl) {
    *why = "the openssl program is missing";
    return std::nullopt;
  }
  const std::string o = openssl->string();
  auto at = [&](const char* name) { return (folder / name).string(); };
  if (!write_text(at("ca.cnf"), kAuthorityConfig) || !write_text(at("site.cnf"), kServerConfig) ||
      !write_text(at("site.ext"), kServerExtensions)) {
    *why = "cannot write the certificate configuration";
    return std::nullopt;
  }
  // -nodes leaves the private keys unencrypted, so openssl does not stop to ask for a passphrase.
  const std::vector<std::string> key = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                                        "-nodes"};
  std::vector<std::vector<std::string>> steps = {
      {o, "req", "-x509", "-config", at("ca.cnf"), "-days", "2", "-keyout", at("ca.key"), "-out",
       at("ca.crt")},
      {o, "req", "-new", "-config", at("site.cnf"), "-keyout", at("site.key"), "-out", at("site.csr")},
      {o, "x509", "-req", "-in", at("site.csr"), "-CA", at("ca.crt"), "-CAkey", at("ca.key"),
       "-CAcreateserial", "-days", "2", "-extfile", at("site.ext"), "-out", at("site.crt")},
  };
  // Position 2 is just behind the program and its `req` subcommand, where options may begin.
  steps[0].insert(steps[0].begin() + 2, key.begin(), key.end());
  steps[1].insert(steps[1].begin() + 2, key.begin(), key.end());
  for (const auto& step : steps) {
    // Stays -1 when run_to_end throws, so that case is reported like a nonzero exit.
    int status = -1;
    try {
      status = process::run_to_end(step);
    } catch (const std::exception&) {
    }
    if (status != 0) {
      *why = "openssl could not make the test certificates (openssl " + step[1] + ")";
      return std::nullopt;
    }
  }
  return TestCertificates{folder / "ca.crt", folder / "site.crt", folder / "site.key"};
}

}  // namespace vt::test
