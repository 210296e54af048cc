// What a destination's TLS client trusts and shows, the same for a claim's attempt and for the
// configuration check's handshake: the settings its TLS context is made from, and the names of the
// certificate store's authorities it trusts when no CACertificateFile is named.
#pragma once

#include <string>

#include "certs/tls_credentials.h"
#include "driver/settings.h"
#include "soap/tls_setup.h"

namespace driver {

// The TLS context's settings for a call to endpoint; verify: the server certificate is verified.
inline TlsClientSettings tlsClientSettingsOf(const TlsSettings& tls, const std::string& endpoint, bool verify) {
  TlsClientSettings settings;
  settings.keyFile = tls.certificateFile;
  settings.password = tls.keyPassword;
  settings.caFile = tls.caFile;
  settings.verify = verify;
  settings.verifyHost = tls.verifyHost;
  settings.endpoint = endpoint;
  return settings;
}

// The store's root authority trusted: RootCaCertificateName, else the default.
inline std::string rootAuthorityNameOf(const TlsSettings& tls) {
  return tls.rootCaCertificateName.value_or(kRootAuthorityName);
}

// The store's intermediate authority trusted: CaCertificateName, else the one of the client
// certificate's environment (certs::kEnvironment...; production unless it is the test one).
inline std::string authorityNameOf(const TlsSettings& tls, int environment) {
  return tls.caCertificateName.value_or(environment == certs::kEnvironmentTest ? kTestAuthorityName
                                                                               : kProductionAuthorityName);
}

}  // namespace driver
