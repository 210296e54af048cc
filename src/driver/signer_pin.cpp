/*
 * Reads a destination's EncryptCertificateFile through the credential cache and turns a failed
 * read into one warning line. An untrusted file is reported first, then a file error, then a file
 * without any PEM certificate.
 */
#include "driver/signer_pin.h"

#include "certs/credential_cache.h"
#include "platform/file_system.h"

namespace driver {

std::string signerPinWarning(certs::CCredentialCache& cache, const DestinationSettings& destination) {
  const std::string& file = destination.tls.encryptCertificateFile;
  // Destinations without WS-Security, or with no file named, have nothing to check; the empty
  // result means no warning.
  if (!destination.wsSecurity || file.empty()) return std::string();
  std::shared_ptr<const certs::CertificateFileContent> content;
  platform::TrustRefusal refusal;
  const int error = cache.certificateFile(file, &content, &refusal);
  // Only a successful read with at least one PEM certificate stays silent; error 0 with an empty
  // list still warns.
  if (error == 0 && !content->pemCertificates().empty()) return std::string();
  const std::string why = refusal.refused() ? refusal.text() + ", it is not trusted"
                          : error != 0      ? platform::fileErrorText(error)
                                            : std::string("it holds no PEM certificate");
  // Short: a log line holds 256 characters, and the path takes its share.
  return "Destination " + destination.name + " cannot read the insurer's certificate EncryptCertificateFile=" + file +
         " (" + why + "); its claims are refused";
}

}  // namespace driver
