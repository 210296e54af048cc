// WS-Security of the client's requests and of the responses it reads: the UsernameToken, the
// BinarySecurityToken of the client certificate, signatures (RSA-SHA1, exclusive canonical XML),
// envelope encryption (RSA PKCS#1 v1.5 key transport of a fresh Triple-DES key), automatic
// decryption and verification of responses (see message_trust.h for what a response must be).
//
// The driver sets this up for one attempt and resets it after the attempt; what it loads (client
// certificate and key, encryption certificate, authorities) comes from a credential cache, parsed
// once per file, and is held here until then, since the toolkit keeps pointers to it while the call
// runs. Not thread-safe: the thread of the client's calls only.
#pragma once

#include <openssl/types.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class CPexaClient;
namespace certs {
class CCredentialCache;
}

// The names of a list of element names separated by commas and/or spaces, each name once, in order.
std::vector<std::string> splitElementNames(const std::string& list);
// The names of `first`, then those of `second` not already there, separated by single spaces.
std::string mergeElementNames(const std::string& first, const std::string& second);

class CWsSecurity {
 public:
  // Identifiers the service expects.
  static constexpr const char* kUsernameTokenId = "User";
  static constexpr const char* kBinarySecurityTokenId = "X509Token";
  static constexpr const char* kKeyInfoReference = "#X509Token";
  static constexpr const char* kEncryptedKeyId = "Cert";

  enum class PemStatus { kOk, kNoCertificate, kNoPrivateKey };

  // client and cache not owned, both outlive this object; the cache reads the key and certificate
  // files.
  CWsSecurity(CPexaClient& client, certs::CCredentialCache& cache);
  ~CWsSecurity();
  CWsSecurity(const CWsSecurity&) = delete;
  CWsSecurity& operator=(const CWsSecurity&) = delete;

  // Reads the first certificate of a PEM file, then the first private key of the same file opened
  // with password. kNoCertificate also when the file cannot be opened.
  PemStatus loadClientCredentials(const std::string& pemFile, const std::string& password);
  // Reads the first certificate of a PEM file: the service's own certificate, whose key encrypts
  // requests and verifies answers that name it (whether or not requests are encrypted). On
  // failure *problem (may be null) says why: "is writable by its group; it is not trusted", the
  // system's error text, or "holds no PEM certificate".
  bool loadEncryptionCertificate(const std::string& pemFile, std::string* problem = nullptr);
  bool hasClientCredentials() const;

  // Header tokens of the next request. The BinarySecurityToken and the signature's KeyInfo reference
  // to it need the client certificate; without one nothing is added.
  void addUsernameToken(const std::string& username, const std::string& password, bool digest);
  void addBinarySecurityToken();

  // Elements (qualified names as written, separated by spaces) that get wsu:Id attributes.
  void setWsuIds(const std::string& names);

  // Adds the EncryptedKey (id "Cert") made with the encryption certificate, naming it by
  // subjectKeyId when not empty, else by the certificate itself; encrypts the listed elements, or
  // the Body content when names is empty. Returns the toolkit's status (0 when set up).
  int addEncryptedKey(const std::string& subjectKeyId, const std::string& names);
  // Decrypts encrypted parts of responses with the client's private key.
  void enableDecryption();

  // Signs every wsu:Id element of the next request with the client's key. Nothing is signed without
  // a key (the header built so far stays as it is).
  void signParts();
  // Signs the Body as well; returns the toolkit's status (not 0 without a key).
  int signBody();

  // Verifies every response: see message_trust.h. The certificates of trustedCaFile (may be empty)
  // are the anchors for the certificates responses bring. The encryption certificate, when loaded,
  // is the service's pinned certificate: a signature that names its key by reference
  // (SubjectKeyIdentifier, IssuerSerial, thumbprint) or not at all is checked with its key when the
  // reference names it, and refused otherwise. A token signs for the service only when it is the
  // encryption certificate or its subject carries every attribute of signerSubject (OID form;
  // empty: none); the office's own certificates (this object's and the TLS context's) never sign.
  // reportRefusal hears why a response was refused.
  // revocationProblem (may be empty) judges the accepted signer's certificate (SignerPolicy).
  void enableVerification(const std::string& trustedCaFile, const std::string& signerSubject,
                          std::function<void(const std::string&)> reportRefusal,
                          std::function<std::string(X509* signer)> revocationProblem = nullptr);

  // Switches decryption and verification off, frees the certificates and keys, and returns the
  // toolkit's WS-Security plug-in to the state it had when registered: no signature or encryption
  // pending for a request, no cipher stream engaged (an answer that broke off inside an encrypted
  // part leaves one), no keys or authorities. After each call, whatever became of it.
  void reset();

 private:
  struct Keys;
  CPexaClient& client_;
  std::unique_ptr<Keys> keys_;
  certs::CCredentialCache* cache_;  // not owned
};
