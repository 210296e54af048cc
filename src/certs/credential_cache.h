// Credentials parsed once per file: the client certificate and key of a CertificateFile, the
// certificates (and lists) of a CACertificateFile or EncryptCertificateFile, and the PKCS#12 files
// of the certificate store.
//
// A parse is kept while its file keeps its device, inode, size and modification time, as the
// revocation list cache does. Each use still opens the file through platform::openTrustedFile, so a
// file that turned into a link, a pipe, or something others can change is refused on the next use
// exactly as a file never seen before; only the reading and parsing are saved. Once attempts are
// counted (beginAttempt), a file is opened and checked at its first use in each attempt and its
// later uses in the same attempt get what that use got. The same file
// yields the same OpenSSL objects, so a TLS context made from them can be kept while they stay the
// same. One cache per process; not thread-safe.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "certs/openssl_handles.h"
#include "platform/file_system.h"

namespace certs {

// A PEM file with the client certificate, further certificates of its chain, and its private key.
struct KeyFileContent {
  X509Ptr certificate;  // null: the file holds no certificate
  std::vector<X509Ptr> chain;
  PkeyPtr key;  // null: no key, or it does not open with the password
};

// Certificates of a PEM file (any number) or of a DER file (one), and the revocation lists of a PEM
// file.
struct CertificateFileContent {
  std::vector<X509Ptr> certificates;
  std::vector<CrlPtr> crls;
  bool der = false;  // the one certificate came from a DER file (only the store takes those)

  // The certificates of a PEM file: none for a DER file.
  const std::vector<X509Ptr>& pemCertificates() const;
};

// A PKCS#12 file opened with a password.
struct Pkcs12Content {
  X509Ptr certificate;  // null: the file does not open; problem says why
  PkeyPtr key;          // null: no key usable with the certificate
  std::string problem;
};

class CCredentialCache {
 public:
  explicit CCredentialCache(platform::FileSystem& fs) : fs_(fs) {}  // fs not owned, outlives this
  CCredentialCache(const CCredentialCache&) = delete;
  CCredentialCache& operator=(const CCredentialCache&) = delete;

  // Each returns 0 with *out set (never null; a parse failure shows in the content), EPERM with
  // *refusal naming the rule the file breaks, or the C library's error number (ENOENT, EFBIG...).
  // The file is opened as a trusted file of the kind it holds (a key file as a secret).
  int keyFile(const std::string& path, const std::string& password, std::shared_ptr<const KeyFileContent>* out,
              platform::TrustRefusal* refusal = nullptr);
  int certificateFile(const std::string& path, std::shared_ptr<const CertificateFileContent>* out,
                      platform::TrustRefusal* refusal = nullptr);
  int pkcs12File(const std::string& path, const std::string& password, std::shared_ptr<const Pkcs12Content>* out,
                 platform::TrustRefusal* refusal = nullptr);

  // Starts an attempt (a claim's TLS and WS-Security set-up and its call): each file is checked
  // again at its first use after this, and its later uses up to the next beginAttempt get what that
  // use got. Whatever must see the files afresh outside attempts has to begin one too.
  void beginAttempt() { ++attempt_; }

  // Files read and parsed so far (for tests and benchmarks).
  int parses() const { return parses_; }

 private:
  using Parser = std::shared_ptr<const void> (*)(const std::string& bytes, const std::string& password);
  struct Entry {
    platform::FileInfo file;
    std::shared_ptr<const void> content;
    unsigned long checkedIn = 0;  // the attempt in which the file was last opened and checked
  };
  int get(char tag, const std::string& path, platform::TrustKind kind, const std::string& password, Parser parse,
          std::shared_ptr<const void>* out, platform::TrustRefusal* refusal);

  platform::FileSystem& fs_;
  std::map<std::string, Entry> entries_;  // by kind, path and password
  int parses_ = 0;
  unsigned long attempt_ = 0;  // 0: attempts not counted, every use checks the file
};

// What a TLS client context is made of: the client certificate, its chain and key, the trusted
// authorities and revocation lists. Holds references of its own to the objects.
struct TlsMaterial {
  X509Ptr certificate;
  std::vector<X509Ptr> chain;
  PkeyPtr key;
  std::vector<X509Ptr> authorities;
  std::vector<CrlPtr> crls;
  bool crlCheck = false;  // the server certificate's revocation is checked against crls

  // Whether other holds the very same objects: a context made from one serves the other.
  bool sameAs(const TlsMaterial& other) const;
};

// A new reference to a certificate, key or list (null stays null).
X509Ptr sharedRef(X509* certificate);
PkeyPtr sharedRef(EVP_PKEY* key);
CrlPtr sharedRef(X509_CRL* crl);

}  // namespace certs
