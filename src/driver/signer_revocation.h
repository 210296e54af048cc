// The revocation check of the certificate that signed an answer (WS-Security), for the SOAP
// layer's signer policy: the same lists that decide the server's revocation decide the signer's.
#pragma once

#include <openssl/x509.h>

#include <functional>
#include <string>

#include "driver/claim_pipeline.h"

namespace driver {

// A check for SignerPolicy::revocationProblem: the signer against the revocation lists in force for
// the attempt (those of CACertificateFile and of the attempt's TLS context), refusing a listed
// signer and, with RequireRevocationCheck=1, a signer for whose authority no list is in force (also
// on a plain HTTP destination). services outlives the check; the check never throws.
std::function<std::string(X509* signer)> answerSignerRevocationCheck(ClaimServices& services,
                                                                     const DestinationSettings& destination);

}  // namespace driver
