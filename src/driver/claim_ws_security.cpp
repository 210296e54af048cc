// The WS-Security part of the SOAP set-up: tokens, signature and encryption of the request, and the
// automatic decryption and verification of the response, for the claim's destination.
#include "base/log_levels.h"
#include "base/result_codes.h"
#include "driver/claim_pipeline.h"
#include "driver/insurer_link.h"
#include "driver/signer_revocation.h"
#include "soap/wsse_client.h"
#include "util/text.h"

namespace driver {

// Sets up the link's WS-Security for the destination in a fixed order: client credentials, tokens,
// wsu ids, the service's certificate and encryption, then signing and answer verification. A
// credential failure returns at once; a service-certificate or signing failure is logged and
// set-up goes on. Any failure comes back as kResultGeneralError.
Status ClaimPipeline::configureWsSecurity() {
  const DestinationSettings& destination = destination_;
  const TlsSettings& files = destination.tls;
  const WsSecuritySettings& settings = destination.security;
  CWsSecurity& security = services_.link.wsSecurity();

  // Client certificate and key: the same file serves TLS client authentication and WS-Security.
  Status result;
  // The PEM status tells apart a file without a readable certificate from one without a private
  // key that opens with keyPassword.
  if (!files.certificateFile.empty()) {
    const std::string named = "CertificateFile=" + files.certificateFile;
    switch (security.loadClientCredentials(files.certificateFile, files.keyPassword)) {
      case CWsSecurity::PemStatus::kOk:
        break;
      case CWsSecurity::PemStatus::kNoCertificate:
        log(kLogError, "Cannot read certificate from " + named);
        log(kLogError, getSoapErrorText(kSoapErrorBase + kSoapSslError, "", true));
        result = Status(kResultGeneralError);
        break;
      case CWsSecurity::PemStatus::kNoPrivateKey:
        log(kLogError, "Cannot read private key from " + named);
        log(kLogError, getSoapErrorText(kSoapErrorBase + kSoapSslError, "", true));
        result = Status(kResultGeneralError);
        break;
    }
  }
  // Without usable client credentials, no token, signature or encryption is added.
  if (!result.isOk()) return result;

  // The setting is searched for substrings, so one value can ask for several tokens. For example,
  // "usernametokendigest binarysecuritytoken" adds a digest username token and a binary security
  // token. When both username forms appear, the text form wins.
  const std::string& authentication = settings.authentication;
  if (authentication.find("usernametokentext") != std::string::npos) {
    security.addUsernameToken(settings.username, settings.userPassword, false);
  } else if (authentication.find("usernametokendigest") != std::string::npos) {
    security.addUsernameToken(settings.username, settings.userPassword, true);
  }
  if (authentication.find("binarysecuritytoken") != std::string::npos) security.addBinarySecurityToken();

  // With encryption off, encryptParts stays empty and the wsu ids come from signParts alone.
  const std::string encryptParts = settings.encrypt ? mergeElementNames(settings.encryptParts, "") : "";
  const std::string wsuIds = mergeElementNames(settings.signParts, encryptParts);
  if (!wsuIds.empty()) security.setWsuIds(wsuIds);

  int status = 0;
  // The service's certificate encrypts requests when encryption is on, and names the signer of
  // answers whether or not it is: a claim is not sent when it cannot be read.
  bool serviceCertificate = false;
  // A certificate that cannot be read marks the result as failed, but set-up goes on.
  if (!files.encryptCertificateFile.empty()) {
    std::string problem;
    serviceCertificate = security.loadEncryptionCertificate(files.encryptCertificateFile, &problem);
    if (!serviceCertificate) {
      log(kLogError, "Cannot read certificate from EncryptCertificateFile=" + files.encryptCertificateFile);
      log(kLogError, getSoapErrorText(kSoapErrorBase + kSoapSslError, "", true));
      log(kLogError, "EncryptCertificateFile " + files.encryptCertificateFile + " " + problem);
      result = Status(kResultGeneralError);
    }
  }
  // Decryption of answers is enabled whenever encryption is on and a certificate file is named. An
  // encrypted key is added only if the certificate loaded and either parts or the body are to be
  // encrypted. Parts take precedence over encryptBody.
  if (settings.encrypt && !files.encryptCertificateFile.empty()) {
    if (serviceCertificate) {
      if (!encryptParts.empty()) {
        status = security.addEncryptedKey(settings.encryptSubjectKeyId, encryptParts);
      } else if (settings.encryptBody) {
        status = security.addEncryptedKey(settings.encryptSubjectKeyId, "");
      }
    }
    security.enableDecryption();
  }

  // A failed encrypted key skips signing and the set-up of answer verification.
  if (status == 0) {
    // Non-blank signParts take precedence over signBody. Only signing the body returns a status
    // here.
    if (!util::trim(settings.signParts).empty()) {
      security.signParts();
    } else if (settings.signBody) {
      status = security.signBody();
    }
    security.enableVerification(
        files.caFile, destination.responseSignerSubject,
        [this](const std::string& reason) { log(kLogError, "WS-Security: response refused: " + reason); },
        answerSignerRevocationCheck(services_, destination));
  }
  // The WS-Security status is an offset from kSoapErrorBase in the SOAP error texts.
  if (status != 0) {
    log(kLogError, getSoapErrorText(kSoapErrorBase + static_cast<unsigned long>(status), "", true));
    result = Status(kResultGeneralError);
  }
  return result;
}

}  // namespace driver
