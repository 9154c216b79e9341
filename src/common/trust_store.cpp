/*
 * Names the CA bundle's path, fixed at build time by VT_CA_BUNDLE, and reports why a bundle cannot
 * be used.
 */
#include "common/trust_store.hpp"

#include "common/files.hpp"

#ifndef VT_CA_BUNDLE
#define VT_CA_BUNDLE "/etc/ssl/certs/ca-certificates.crt"
#endif

namespace vt::trust_store {

std::filesystem::path system_ca_bundle() { return VT_CA_BUNDLE; }

std::optional<std::string> problem(const std::filesystem::path& bundle) {
  const files::FileRead got = files::try_read_file(bundle);
  if (got.state != files::ReadState::read)
    return "cannot read " + bundle.string() + ": " + got.error.message();
  // Only the PEM header line is looked for; the certificate itself is not parsed.
  if (got.text.find("-----BEGIN CERTIFICATE-----") == std::string::npos)
    return bundle.string() + " holds no certificate";
  return std::nullopt;
}

}  // namespace vt::trust_store
