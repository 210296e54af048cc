#include "certs/crypto_providers.h"

#include <openssl/provider.h>

#include <mutex>

namespace certs {

bool loadCryptoProviders() {
  static std::once_flag once;
  static bool loaded = false;
  // Kept for the life of the process (providers are process-wide), and held here so that a leak
  // checker sees them in use rather than lost.
  static OSSL_PROVIDER* base = nullptr;
  static OSSL_PROVIDER* legacy = nullptr;
  std::call_once(once, [] {
    base = OSSL_PROVIDER_load(nullptr, "default");
    legacy = OSSL_PROVIDER_load(nullptr, "legacy");
    loaded = base != nullptr && legacy != nullptr;
  });
  return loaded;
}

}  // namespace certs
