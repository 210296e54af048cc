#include "certs/crypto_providers.h"

#include <openssl/provider.h>

#include <mutex>

namespace certs {

bool loadCryptoProviders() {
  static std::once_flag once;
  static bool loaded = false;
  std::call_once(once, [] {
    // Kept for the life of the process: providers are process-wide.
    OSSL_PROVIDER* base = OSSL_PROVIDER_load(nullptr, "default");
    OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
    loaded = base != nullptr && legacy != nullptr;
  });
  return loaded;
}

}  // namespace certs
