// OpenSSL 3 provider set of the process: "default" beside "legacy", so that PKCS#12 files written by
// older tools (RC2 or Triple-DES encryption) open. Loading "legacy" alone would hide "default".
#pragma once

namespace certs {

// Loads both providers once per process; later calls do nothing. Safe from several threads.
// Returns false when a provider could not be loaded (PKCS#12 files of older tools then do not open).
bool loadCryptoProviders();

}  // namespace certs
