#pragma once
// A throw-away certificate authority and one server certificate signed by it, made with the
// openssl program, for fake HTTPS sites.
#include <filesystem>
#include <optional>
#include <string>

namespace vt::test {

struct TestCertificates {
  std::filesystem::path authority;    // the authority's certificate (PEM)
  std::filesystem::path certificate;  // the server certificate (PEM), "site.crt"
  std::filesystem::path key;          // its private key (PEM), "site.key"
};

// Makes the files in `folder`; the server certificate names every fake site of the network
// sandbox, localhost and 127.0.0.1. Nothing (and the reason in `why`) when openssl fails.
std::optional<TestCertificates> make_test_certificates(const std::filesystem::path& folder,
                                                       std::string* why);

}  // namespace vt::test
