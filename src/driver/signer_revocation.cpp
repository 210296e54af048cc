/*
 * Builds the closure that the SOAP layer calls for each answer's signer. The CA file and the
 * revocation requirement are copied into it and the services are held by pointer. The current TLS
 * context's certificate store is looked up from the insurer link at each call, so the check uses
 * the lists of the attempt that is running.
 */
#include "driver/signer_revocation.h"

#include <openssl/ssl.h>

#include <new>

#include "certs/revocation_list.h"
#include "driver/insurer_link.h"
#include "soap/tls_setup.h"

namespace driver {

std::function<std::string(X509* signer)> answerSignerRevocationCheck(ClaimServices& services,
                                                                     const DestinationSettings& destination) {
  const std::string caFile = destination.tls.caFile;
  const bool required = destination.requireRevocationCheck;
  // Only a pointer is captured, so the link's client and credentials are read at each call rather
  // than at creation.
  ClaimServices* shared = &services;
  return [shared, caFile, required](X509* signer) -> std::string {
    // Runs inside the toolkit's receive callback: nothing may escape it.
    try {
      // With no TLS context, a null store is passed on.
      SSL_CTX* tls = tlsContext(shared->link.client());
      return certs::signerRevocationProblem(signer, shared->link.credentials(), caFile,
                                            tls != nullptr ? SSL_CTX_get_cert_store(tls) : nullptr, required);
    } catch (const std::bad_alloc&) {
      // An allocation failure is returned as a problem text instead of an exception.
      return "the signer's revocation could not be checked (out of memory)";
    }
  };
}

}  // namespace driver
