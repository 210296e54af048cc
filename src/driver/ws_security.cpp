// The WS-Security part of the SOAP set-up: tokens, signature and encryption of the request, and the
// automatic decryption and verification of the response, for the destination of the current entry.
#include "base/log_levels.h"
#include "base/result_codes.h"
#include "driver/tavrin.h"
#include "soap/ws_security.h"
#include "util/path.h"
#include "util/text.h"

// Defined here, where CWsSecurity is a complete type, so that wsSecurity_ can delete the object it
// owns.
void CTavrin::WsSecurityDeleter::operator()(CWsSecurity* wsSecurity) const { delete wsSecurity; }

int CTavrin::configureWsSecurity() {
  CSubmissionEntry& entry = *currentEntry_;
  CConfigFile& cfg = config();
  const std::string section = destinationSettings(entry.destination).section;
  // Created on the first call and kept in wsSecurity_, so later calls configure the same object
  // again for their own entry.
  if (!wsSecurity_) wsSecurity_.reset(new CWsSecurity(*soap_));
  CWsSecurity& security = *wsSecurity_;

  const std::string directory = directoryOf(entry.destination);
  const std::string certificateFile = cfg.getString(section, "CertificateFile");
  // An unset CertificateFile stays an empty path instead of being joined with the directory, so
  // the empty checks below still mean that no certificate is configured; the encryption and CA
  // certificates follow the same rule.
  const std::string certificatePath = certificateFile.empty() ? "" : util::joinPath(certificateFile, directory);
  const std::string encryptCertificateFile = cfg.getString(section, "EncryptCertificateFile");
  const std::string encryptCertificatePath =
      encryptCertificateFile.empty() ? "" : util::joinPath(encryptCertificateFile, directory);
  const std::string caFile = cfg.getString(section, "CACertificateFile");
  const bool encrypt = cfg.getInt(section, "EncryptMessageBody") != 0 || !cfg.getString(section, "EncryptMessageParts").empty();

  // Client certificate and key: the same file serves TLS client authentication and WS-Security.
  if (entry.resultCode == 0 && !certificatePath.empty()) {
    const std::string named = "CertificateFile=" + certificatePath;
    // Each failure logs which part of the PEM file could not be read, then the SOAP SSL error
    // text, and marks the entry with a general error; the check below then returns before any
    // token is added.
    switch (security.loadClientCredentials(certificatePath, cfg.getString(section, "CertificateKeyPassword"))) {
      case CWsSecurity::PemStatus::kOk:
        break;
      case CWsSecurity::PemStatus::kNoCertificate:
        log(kLogError, "Cannot read certificate from " + named);
        log(kLogError, getSoapErrorText(kSoapErrorBase + kSoapSslError, "", true));
        entry.resultCode = kResultGeneralError;
        break;
      case CWsSecurity::PemStatus::kNoPrivateKey:
        log(kLogError, "Cannot read private key from " + named);
        log(kLogError, getSoapErrorText(kSoapErrorBase + kSoapSslError, "", true));
        entry.resultCode = kResultGeneralError;
        break;
    }
  }
  if (entry.resultCode != 0) return entry.resultCode;

  const std::string authentication = util::toLower(cfg.getString(section, "Authentication"));
  // Matching is by lower-cased substring, and the plain-text form is tested first: a setting such
  // as "UsernameTokenDigest, BinarySecurityToken" adds a digest username token and a binary
  // security token.
  if (authentication.find("usernametokentext") != std::string::npos) {
    security.addUsernameToken(cfg.getString(section, "Username"), cfg.getString(section, "UserPassword"), false);
  } else if (authentication.find("usernametokendigest") != std::string::npos) {
    security.addUsernameToken(cfg.getString(section, "Username"), cfg.getString(section, "UserPassword"), true);
  }
  if (authentication.find("binarysecuritytoken") != std::string::npos) security.addBinarySecurityToken();

  const std::string signParts = cfg.getString(section, "SignMessageParts");
  const std::string encryptParts = encrypt ? mergeElementNames(cfg.getString(section, "EncryptMessageParts"), "") : "";
  // The signed element names and, when encryption is on, the encrypted ones form one list of wsu
  // ids, which is set only when it is not empty.
  const std::string wsuIds = mergeElementNames(signParts, encryptParts);
  if (!wsuIds.empty()) security.setWsuIds(wsuIds);

  int status = 0;
  if (encrypt && !encryptCertificatePath.empty()) {
    // EncryptMessageParts takes precedence over EncryptMessageBody. Decryption of the response is
    // enabled whenever an encryption certificate is configured, even when loading it failed.
    if (security.loadEncryptionCertificate(encryptCertificatePath)) {
      if (!encryptParts.empty()) {
        status = security.addEncryptedKey(cfg.getString(section, "EncryptCertificateSubjectKeyId"), encryptParts);
      } else if (cfg.getInt(section, "EncryptMessageBody") != 0) {
        status = security.addEncryptedKey(cfg.getString(section, "EncryptCertificateSubjectKeyId"), "");
      }
    } else {
      log(kLogError, "Cannot read certificate from EncryptCertificateFile=" + encryptCertificatePath);
      log(kLogError, getSoapErrorText(kSoapErrorBase + kSoapSslError, "", true));
      // This failure leaves status at 0, so signing and verification are still set up below, and
      // the entry's error is what the caller gets back.
      entry.resultCode = kResultGeneralError;
    }
    security.enableDecryption();
  }

  if (status == 0) {
    // A non-blank SignMessageParts wins over SignMessageBody, and only signBody's status is
    // checked. Response verification is set up whether or not anything is signed.
    if (!util::trim(signParts).empty()) {
      security.signParts();
    } else if (cfg.getInt(section, "SignMessageBody") != 0) {
      status = security.signBody();
    }
    const std::string trustedCa = caFile.empty() ? "" : util::joinPath(caFile, directory);
    security.enableVerification(trustedCa, destinationSettings(entry.destination).responseSignerSubject,
                                [this](const std::string& reason) {
      log(kLogError, "WS-Security: response refused: " + reason);
    });
  }
  if (status != 0) {
    // The status from addEncryptedKey or signBody is offset into the SOAP error range to look up
    // its text.
    log(kLogError, getSoapErrorText(kSoapErrorBase + static_cast<unsigned long>(status), "", true));
    entry.resultCode = kResultGeneralError;
  }
  return entry.resultCode;
}
