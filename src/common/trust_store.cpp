#include "common/trust_store.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#ifndef VT_CA_BUNDLE
#define VT_CA_BUNDLE "/etc/ssl/certs/ca-certificates.crt"
#endif

namespace vt::trust_store {

std::filesystem::path system_ca_bundle() { return VT_CA_BUNDLE; }

std::optional<std::string> problem(const std::filesystem::path& bundle) {
  std::ifstream in(bundle, std::ios::binary);
  if (!in) return "cannot read " + bundle.string() + ": " + std::strerror(errno);
  std::ostringstream text;
  text << in.rdbuf();
  if (text.str().find("-----BEGIN CERTIFICATE-----") == std::string::npos)
    return bundle.string() + " holds no certificate";
  return std::nullopt;
}

}  // namespace vt::trust_store
