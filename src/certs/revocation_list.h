// Revocation lists cached as DER files: whether the cached list is fresh, whether it lists the
// client's own certificate, and installing it in the TLS context of an attempt.
//
// Real lists hold a hundred thousand entries and more, and every attempt consults the list, so a
// parsed list stays in memory and is read again only when its file changes (another inode, size
// or modification time). The client serial is found in a sorted index of the entries' serial
// bytes, without turning each entry into text. One cache per process; not thread-safe.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "certs/openssl_handles.h"
#include "platform/file_system.h"

class CLogger;
struct ssl_ctx_st;

namespace certs {

struct TlsMaterial;
class CCredentialCache;

// The cached file's name for a distribution point URL: the last component (after the last "/" or
// "\") of the URL's path. Empty when that is empty, "." or "..", which must never name a cache file.
std::string crlFileNameOf(const std::string& url);

// The name of the file caching the list of url inside the cache directory: the URL's last path
// component (crlFileNameOf) with every character but letters, digits, ".", "_" and "-" turned into
// "_" (a leading "." too, at most 64 characters kept), then "-" and the first 16 hexadecimal digits
// of the SHA-256 of the whole URL. Two addresses never share a name, and no address names a file
// outside the directory. Empty when crlFileNameOf is empty.
std::string crlCacheName(const std::string& url);

// The directory of cached lists, created through fs with mode 0700 when missing. Empty when it is
// usable, else the reason it is not: not a directory (a link is not followed), owned by another user
// than root or the driver's, or writable by its group or others; or the C library's text of the
// error that kept it from being looked at or made.
std::string prepareCrlCacheDirectory(platform::FileSystem& fs, const std::string& directory);

// The authority that issued the certificate certificateDer (DER): a certificate of the store's
// ROOT/ and CA/ (storeDirectory) or of caFile (skipped when empty), both read through fs, whose
// subject equals the certificate's issuer name and whose key verifies the certificate's signature.
// Its DER, or empty when there is none.
std::string issuerCertificateOf(platform::FileSystem& fs, const std::string& certificateDer,
                                const std::string& storeDirectory, const std::string& caFile);

// Empty when the DER list crlDer is signed by the authority issuerDer (its issuer name equals the
// authority's subject and the authority's key verifies its signature), else the reason it is not.
std::string crlIssuerProblem(const std::string& crlDer, const std::string& issuerDer);

// Empty when the DER list newDer may replace the cached DER list cachedDer; else why not: a list
// never moves back. With a CRL number in both, the new one must not be lower; otherwise its
// thisUpdate must not be earlier. Equal lists (a new download of the same one) are accepted; so is
// any list when cachedDer does not parse.
std::string crlRollbackProblem(const std::string& newDer, const std::string& cachedDer);

// Whether the certificate that signed an answer is revoked, by the lists in force: the revocation
// lists of caFile (read through cache; skipped when empty) and of tlsStore (the attempt's TLS
// store; may be null), each used only when the signer's issuer (an authority of the same places,
// whole name and signature) signed it and it is not past its next update. Empty when the signer is
// not listed and, with required, some such list is in force; otherwise why the answer is refused.
// A null signer has no certificate to look up: refused only with required.
std::string signerRevocationProblem(X509* signer, CCredentialCache& cache, const std::string& caFile,
                                    X509_STORE* tlsStore, bool required);

struct CrlFreshness {
  bool download = true;  // the cached list should be replaced
  bool expired = false;  // the cached list is unusable or past its next update (less 60 s)
};

class CCrlCache {
 public:
  // Lists are read through fs (not owned, outlives this). nextCrlPublishNid: OpenSSL's number of
  // the "Next CRL Publish" extension (0: not registered).
  CCrlCache(platform::FileSystem& fs, int nextCrlPublishNid);
  ~CCrlCache();
  CCrlCache(const CCrlCache&) = delete;
  CCrlCache& operator=(const CCrlCache&) = delete;

  // Freshness of the list at path for a client certificate of hashKind (1 SHA-1 or other, 2 SHA-256)
  // at time now (seconds since 1970). A file that does not open or read needs a download; one that
  // does not parse, is signed with the other hash, or has no next update is expired. A list is kept
  // until its refresh time: halfway between its Next CRL Publish time and its next update, or an
  // hour before its next update without that extension. Logs each finding.
  CrlFreshness freshness(const std::string& path, int hashKind, long long now, CLogger* logger);

  // 1 when the list at path names serialText (as OpenSSL writes a serial in hexadecimal), else 0
  // (also when the file does not open or parse). A match logs the serial and revocation date.
  int contains(const std::string& path, const std::string& serialText, CLogger* logger);

  // Adds the list at path to material and switches on revocation checking of the server certificate
  // for the context made from it. Returns 0, or 1001 (logged) when material is null or the list
  // cannot be used.
  int install(const std::string& path, TlsMaterial* material, CLogger* logger);

  // crlIssuerProblem for the list at path (remembered until the file changes); a file that does not
  // open or parse has a problem too.
  std::string issuerProblem(const std::string& path, const std::string& issuerDer);

  // Parses of list files so far (for tests and benchmarks).
  int loads() const { return loads_; }

 private:
  struct Entry;
  // The parsed list at path, read again when the file changed; null when the file does not open or
  // cannot be read (nothing is kept then).
  Entry* get(const std::string& path);

  platform::FileSystem& fs_;
  int nextCrlPublishNid_;
  int loads_ = 0;
  std::map<std::string, std::unique_ptr<Entry>> entries_;
};

}  // namespace certs
