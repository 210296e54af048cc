// The insurer's certificate of a destination that verifies answers (EncryptCertificateFile): it
// names the signer of the answers, whether or not requests are encrypted. Looked at once at start,
// so that a certificate that cannot be read is reported before the first claim fails on it.
#pragma once

#include <string>

#include "driver/settings.h"

namespace certs {
class CCredentialCache;
}

namespace driver {

// The warning for a destination whose answers are verified (WS-Security=1) and whose
// EncryptCertificateFile cannot be read as a trusted file holding a PEM certificate; "" when there
// is nothing to say. The file is read through cache (not owned), as the claims read it.
std::string signerPinWarning(certs::CCredentialCache& cache, const DestinationSettings& destination);

}  // namespace driver
