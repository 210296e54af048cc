/*
 * Names, checks and caches certificate revocation lists. Cache files are named after their
 * distribution-point URL and kept in a directory whose ownership and modes are checked. A
 * downloaded list is judged by its issuer's signature and against the cached list's number or
 * date. CCrlCache::get reopens a list through platform::openTrustedFile at each use and re-parses
 * it only when its identity, size or time changed. It precomputes the signature name, the next
 * times and a sorted serial index, which freshness, contains, issuerProblem and install read.
 * signerRevocationProblem judges a signer against the lists of a CA file and a TLS store.
 */
#include "certs/revocation_list.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/pem.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "base/log_levels.h"
#include "base/result_codes.h"
#include "certs/cert_store.h"
#include "certs/certificate_text.h"
#include "certs/credential_cache.h"
#include "certs/crl_time.h"
#include "certs/file_bio.h"
#include "certs/openssl_handles.h"
#include "log/logger.h"
#include "platform/file_system.h"
#include "util/text.h"
#include "util/url.h"

namespace certs {

namespace {

// No real list comes near this; a larger file is not read into memory.
constexpr std::uint64_t kMaxCrlBytes = std::uint64_t{64} << 20;

void logLine(CLogger* logger, int level, const std::string& text) {
  if (logger != nullptr) logger->log(level, text);
}

// A serial number as sign and magnitude bytes: equal keys exactly when OpenSSL's texts are equal.
std::string serialKey(const ASN1_INTEGER* serial) {
  // For example, serial 0x01A2 gives "+", 0x01, 0xA2, and a negative serial starts with "-".
  std::string key(1, ASN1_STRING_type(serial) == V_ASN1_NEG_INTEGER ? '-' : '+');
  const int length = ASN1_STRING_length(serial);
  if (length == 0) return key + '\0';  // written "00" like a stored zero byte
  key.append(reinterpret_cast<const char*>(ASN1_STRING_get0_data(serial)), static_cast<std::size_t>(length));
  return key;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The key of a serial given as text; empty when the text is not such a serial.
std::string serialKeyFromText(const std::string& text) {
  // Takes hex pairs after an optional minus. "01A2" gives the same key as serial 0x01A2, while
  // "1A2" (odd length) or "-" alone gives empty.
  std::string::size_type i = 0;
  std::string key(1, '+');
  if (!text.empty() && text[0] == '-') {
    key[0] = '-';
    i = 1;
  }
  if ((text.size() - i) % 2 != 0 || text.size() == i) return std::string();
  for (; i < text.size(); i += 2) {
    const int high = hexDigit(text[i]);
    const int low = hexDigit(text[i + 1]);
    if (high < 0 || low < 0) return std::string();
    key += static_cast<char>(high * 16 + low);
  }
  return key;
}

// No authority certificate comes near this; a larger CACertificateFile is not read.
constexpr std::uint64_t kMaxAuthorityFileBytes = std::uint64_t{4} << 20;

constexpr std::size_t kMaxReadableNameLength = 64;
// Sixteen hex digits: the first eight bytes of the URL's SHA-256.
constexpr std::size_t kUrlHashDigits = 16;

X509Ptr certificateFromDer(const std::string& der) {
  const unsigned char* cursor = reinterpret_cast<const unsigned char*>(der.data());
  return X509Ptr(der.empty() ? nullptr : d2i_X509(nullptr, &cursor, static_cast<long>(der.size())));
}

// i2d_X509 allocates the encoding, which is copied and then freed; an empty string marks failure.
std::string derOf(X509* certificate) {
  unsigned char* bytes = nullptr;
  const int length = i2d_X509(certificate, &bytes);
  if (length <= 0) return std::string();
  std::string der(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
  OPENSSL_free(bytes);
  return der;
}

// Empty when the list names the issuer's subject and its signature verifies with the issuer's key;
// otherwise, the first failing step in words. The error queue is cleared around the check, so a
// failed verify leaves nothing for later error texts.
std::string issuerProblemOf(X509_CRL* crl, const std::string& issuerDer) {
  const X509Ptr issuer = certificateFromDer(issuerDer);
  if (!issuer) return "the authority that issued the client certificate is not among the trusted certificates";
  const std::string subject = onelineNameText(X509_get_subject_name(issuer.get()));
  if (X509_NAME_cmp(X509_CRL_get_issuer(crl), X509_get_subject_name(issuer.get())) != 0) {
    return "its issuer " + onelineNameText(X509_CRL_get_issuer(crl)) + " is not " + subject;
  }
  EVP_PKEY* key = X509_get0_pubkey(issuer.get());
  ERR_clear_error();
  const bool verified = key != nullptr && X509_CRL_verify(crl, key) == 1;
  ERR_clear_error();
  if (!verified) return "its signature does not verify with the key of " + subject;
  return std::string();
}

// Only the first line of OpenSSL's printed time, up to 255 characters; empty when it cannot be
// printed.
std::string timeText(const ASN1_TIME* time) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  if (!bio || ASN1_TIME_print(bio.get(), time) != 1) return std::string();
  char line[256] = "";
  BIO_gets(bio.get(), line, sizeof line);
  return line;
}

}  // namespace

std::string crlFileNameOf(const std::string& url) {
  const std::string path = util::splitUrl(url).path;
  const std::string::size_type cut = path.find_last_of("/\\");
  const std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
  if (name.empty() || name == "." || name == "..") return std::string();
  return name;
}

std::string crlCacheName(const std::string& url) {
  std::string readable = crlFileNameOf(url);
  if (readable.empty()) return std::string();
  // Truncation can make two URLs share a readable part; the hash appended below keeps their names
  // apart.
  if (readable.size() > kMaxReadableNameLength) readable.resize(kMaxReadableNameLength);
  for (char& c : readable) {
    const bool safe = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                      c == '_' || c == '-';
    // Any other byte, a slash included, becomes '_', so the name never leads out of the cache
    // directory.
    if (!safe) c = '_';
  }
  if (readable[0] == '.') readable[0] = '_';  // no hidden file
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(url.data()), url.size(), digest);
  static const char kHex[] = "0123456789abcdef";
  std::string hash;
  for (std::size_t i = 0; i < kUrlHashDigits / 2; ++i) {
    hash += kHex[digest[i] >> 4];
    hash += kHex[digest[i] & 0x0f];
  }
  return readable + "-" + hash;
}

// Empty when the directory may hold the cache, else a reason in words. A missing directory is made
// owner-only. EEXIST from a concurrent maker is tolerated, and the directory is then examined
// afresh.
std::string prepareCrlCacheDirectory(platform::FileSystem& fs, const std::string& directory) {
  platform::FileInfo info;
  if (int error = fs.stat(directory, &info)) {
    if (error != ENOENT) return platform::fileErrorText(error);
    error = fs.makeDirectory(directory, 0700);
    if (error != 0 && error != EEXIST) return platform::fileErrorText(error);
    if ((error = fs.stat(directory, &info)) != 0) return platform::fileErrorText(error);
  }
  // The store's rules for a directory, in their order, told in this directory's own words.
  switch (platform::trustOfDirectory(info, platform::effectiveUser()).rule) {
    case platform::TrustRule::kTrusted: {
      // And nobody else may swap it through a directory above it.
      platform::TrustRefusal above;
      const int error = platform::checkTrustedDirectoriesAbove(fs, directory, &above);
      if (above.refused()) return "it " + above.text();
      return error != 0 ? platform::fileErrorText(error) : std::string();
    }
    case platform::TrustRule::kForeignOwner:
      return "it is owned by another user";
    case platform::TrustRule::kGroupWritable:
      return "it is writable by its group";
    case platform::TrustRule::kOthersWritable:
      return "it is writable by others";
    case platform::TrustRule::kSymbolicLink:
    case platform::TrustRule::kNotDirectory:
    case platform::TrustRule::kNotRegular:
    case platform::TrustRule::kOthersReadable:
      break;
  }
  return "it is not a directory";
}

// DER of the authority that signed the certificate, searched among the store's ROOT and CA
// authorities and then the PEM certificates of caFile. Empty when none matches or the certificate
// does not parse. A caFile that cannot be read is skipped.
std::string issuerCertificateOf(platform::FileSystem& fs, const std::string& certificateDer,
                                const std::string& storeDirectory, const std::string& caFile) {
  const X509Ptr certificate = certificateFromDer(certificateDer);
  if (!certificate) return std::string();
  std::vector<X509Ptr> authorities;
  std::vector<std::string> problems;  // already reported when the store's authorities were loaded
  CCertDirectoryStore store(fs, storeDirectory);
  store.authorities("ROOT", &authorities, &problems);
  store.authorities("CA", &authorities, &problems);
  if (!caFile.empty()) {
    if (BioPtr bio = readFileBio(fs, caFile, TrustKind::kPublic, nullptr, kMaxAuthorityFileBytes)) {
      while (X509* authority = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) authorities.emplace_back(authority);
    }
  }
  std::string found;
  // Errors left by failed verifications are cleared before and after, so they do not surface in
  // later error texts.
  ERR_clear_error();
  for (const X509Ptr& authority : authorities) {
    if (X509_NAME_cmp(X509_get_subject_name(authority.get()), X509_get_issuer_name(certificate.get())) != 0) continue;
    EVP_PKEY* key = X509_get0_pubkey(authority.get());
    // Two authorities may share a name (a renewed key): the one whose key signed the certificate.
    if (key != nullptr && X509_verify(certificate.get(), key) == 1) {
      found = derOf(authority.get());
      break;
    }
  }
  ERR_clear_error();
  return found;
}

std::string crlIssuerProblem(const std::string& crlDer, const std::string& issuerDer) {
  const unsigned char* cursor = reinterpret_cast<const unsigned char*>(crlDer.data());
  CrlPtr crl(d2i_X509_CRL(nullptr, &cursor, static_cast<long>(crlDer.size())));
  ERR_clear_error();
  if (!crl) return "it is not a DER revocation list";
  return issuerProblemOf(crl.get(), issuerDer);
}

// Empty unless the new list is provably older; if either list fails to parse, no comparison is
// made. CRL numbers decide when both lists carry one, else the lastUpdate times. Numbers 12
// against 15 refuse; equal numbers or equal times pass.
std::string crlRollbackProblem(const std::string& newDer, const std::string& cachedDer) {
  const auto parse = [](const std::string& der) {
    const unsigned char* cursor = reinterpret_cast<const unsigned char*>(der.data());
    return CrlPtr(der.empty() ? nullptr : d2i_X509_CRL(nullptr, &cursor, static_cast<long>(der.size())));
  };
  const CrlPtr fresh = parse(newDer);
  const CrlPtr cached = parse(cachedDer);
  ERR_clear_error();
  if (!fresh || !cached) return std::string();
  ASN1_INTEGER* freshNumber = static_cast<ASN1_INTEGER*>(X509_CRL_get_ext_d2i(fresh.get(), NID_crl_number, nullptr, nullptr));
  ASN1_INTEGER* cachedNumber = static_cast<ASN1_INTEGER*>(X509_CRL_get_ext_d2i(cached.get(), NID_crl_number, nullptr, nullptr));
  std::string problem;
  if (freshNumber != nullptr && cachedNumber != nullptr) {
    if (ASN1_INTEGER_cmp(freshNumber, cachedNumber) < 0) {
      problem = "its CRL number " + integerText(freshNumber) + " is older than the cached list's " + integerText(cachedNumber);
    }
  } else {
    const ASN1_TIME* freshTime = X509_CRL_get0_lastUpdate(fresh.get());
    const ASN1_TIME* cachedTime = X509_CRL_get0_lastUpdate(cached.get());
    // A missing time on either side counts as older, so such a list never replaces the cached one.
    const int order = freshTime != nullptr && cachedTime != nullptr ? ASN1_TIME_compare(freshTime, cachedTime) : -1;
    if (order < 0) {
      problem = "it was issued " + (freshTime != nullptr ? timeText(freshTime) : std::string("at no time")) +
                ", before the cached list (" + (cachedTime != nullptr ? timeText(cachedTime) : std::string("?")) + ")";
    }
  }
  // X509_CRL_get_ext_d2i returns new objects owned here; freeing null does nothing.
  ASN1_INTEGER_free(freshNumber);
  ASN1_INTEGER_free(cachedNumber);
  ERR_clear_error();
  return problem;
}

// Empty when no list in force revokes the signer. Authorities and lists come from caFile through
// the cache and from every object of tlsStore. They are borrowed rather than referenced: file
// keeps the first set alive, and tlsStore keeps the second.
std::string signerRevocationProblem(X509* signer, CCredentialCache& cache, const std::string& caFile,
                                    X509_STORE* tlsStore, bool required) {
  // Without a signer, only a required check fails.
  if (signer == nullptr) return required ? "the signer's certificate is unknown, its revocation cannot be checked" : "";
  std::vector<X509*> authorities;
  std::vector<X509_CRL*> lists;
  std::shared_ptr<const CertificateFileContent> file;
  // A caFile that cannot be opened adds nothing; the store's objects may still serve.
  if (!caFile.empty() && cache.certificateFile(caFile, &file) == 0) {
    for (const X509Ptr& authority : file->certificates) authorities.push_back(authority.get());
    for (const CrlPtr& list : file->crls) lists.push_back(list.get());
  }
  if (tlsStore != nullptr) {
    STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(tlsStore);
    for (int i = 0; i < sk_X509_OBJECT_num(objects); ++i) {
      X509_OBJECT* object = sk_X509_OBJECT_value(objects, i);
      if (X509* authority = X509_OBJECT_get0_X509(object)) authorities.push_back(authority);
      if (X509_CRL* list = X509_OBJECT_get0_X509_CRL(object)) lists.push_back(list);
    }
  }
  // Without any list nothing can be in force, and when none is required there is nothing to find.
  if (lists.empty() && !required) return std::string();
  const X509_NAME* issuerName = X509_get_issuer_name(signer);
  EVP_PKEY* issuerKey = nullptr;
  // The issuer is the authority whose subject matches and whose key verifies the signer, as in
  // issuerCertificateOf.
  for (X509* authority : authorities) {
    if (X509_NAME_cmp(X509_get_subject_name(authority), issuerName) != 0) continue;
    EVP_PKEY* key = X509_get0_pubkey(authority);
    if (key != nullptr && X509_verify(signer, key) == 1) {
      issuerKey = key;
      break;
    }
  }
  bool inForce = false;
  std::string problem;
  for (X509_CRL* list : lists) {
    // Only a list its issuer signed, and not past its next update, says anything.
    if (issuerKey == nullptr || X509_NAME_cmp(X509_CRL_get_issuer(list), issuerName) != 0) continue;
    if (X509_CRL_verify(list, issuerKey) != 1) continue;
    const ASN1_TIME* next = X509_CRL_get0_nextUpdate(list);
    // X509_cmp_current_time gives -1 for a past or present time and 0 when the time cannot be
    // read, so both cases skip the list.
    if (next == nullptr || X509_cmp_current_time(next) <= 0) continue;
    inForce = true;
    X509_REVOKED* entry = nullptr;
    // Matches by the signer's serial and the list's issuer; the first revoking list ends the
    // search.
    if (X509_CRL_get0_by_cert(list, &entry, signer) == 1) {
      problem = "the signer " + oidNameText(X509_get_subject_name(signer)) + " is revoked (serial " +
                integerText(X509_get0_serialNumber(signer)) + ", list of " + onelineNameText(issuerName) + ")";
      break;
    }
  }
  ERR_clear_error();
  // A required check also fails when lists exist but none was signed by the issuer and still
  // current.
  if (problem.empty() && !inForce && required) {
    problem = "no revocation list of " + onelineNameText(issuerName) + " is in force for the signer " +
              oidNameText(X509_get_subject_name(signer)) + " and RequireRevocationCheck=1";
  }
  return problem;
}

// What one parse of a list file yields. It is replaced as a whole when the file changes, which
// also drops the remembered issuer check.
struct CCrlCache::Entry {
  platform::FileInfo file;  // which file was parsed, its size and time
  CrlPtr crl;  // null: the file does not parse as a DER list
  std::string parseError;
  std::string signatureName;
  // The has-flags tell an absent time from one that did not decode, which is stored as 0.
  bool hasNextPublish = false;
  long long nextPublish = 0;
  bool hasNextUpdate = false;
  long long nextUpdate = 0;
  std::vector<std::pair<std::string, int>> serials;  // key and index of the revoked entry, sorted by key
  bool issuerChecked = false;
  std::string checkedIssuer;  // DER of the authority last checked against, and what that found
  std::string issuerProblem;
};

CCrlCache::CCrlCache(platform::FileSystem& fs, int nextCrlPublishNid) : fs_(fs), nextCrlPublishNid_(nextCrlPublishNid) {}

CCrlCache::~CCrlCache() = default;

// The entry for path, or null when the file is refused, its info cannot be read, or it cannot be
// read; such a failure drops any kept entry. An unchanged file returns the kept entry without
// reading.
CCrlCache::Entry* CCrlCache::get(const std::string& path) {
  std::unique_ptr<platform::File> file;
  platform::FileInfo info;
  // The cached list decides trust like the authorities: read only when nobody else can change it.
  platform::TrustRefusal refusal;
  if (platform::openTrustedFile(fs_, path, platform::TrustKind::kPublic, &file, &refusal) != 0 ||
      file->info(&info) != 0) {
    entries_.erase(path);
    return nullptr;
  }
  std::unique_ptr<Entry>& slot = entries_[path];
  if (slot && slot->file.sameFileAs(info) && slot->file.size == info.size &&
      slot->file.modifiedNs == info.modifiedNs) {
    return slot.get();
  }
  std::string bytes;
  const int readError = file->readAll(&bytes, kMaxCrlBytes);
  if (readError != 0 && readError != EFBIG) {
    // A failed read says nothing of the list: as for a file that does not open, nothing is kept, and
    // the next use reads it again.
    entries_.erase(path);
    return nullptr;
  }
  auto entry = std::make_unique<Entry>();
  entry->file = info;
  ++loads_;
  // A file over the limit is kept as an entry without a list, so it is reported as unparsable and
  // not reread until it changes.
  if (readError == EFBIG) {
    entry->parseError = "the file holds more than " + std::to_string(kMaxCrlBytes) + " bytes";
  } else {
    ERR_clear_error();
    const unsigned char* cursor = reinterpret_cast<const unsigned char*>(bytes.data());
    entry->crl.reset(d2i_X509_CRL(nullptr, &cursor, static_cast<long>(bytes.size())));
    if (!entry->crl) entry->parseError = firstOpensslErrorText();
    ERR_clear_error();
  }
  file.reset();

  if (X509_CRL* crl = entry->crl.get()) {
    const char* name = OBJ_nid2ln(X509_CRL_get_signature_nid(crl));
    entry->signatureName = name != nullptr ? name : "";
    // With nid 0, the identifier was not registered and the extension is not looked for.
    if (nextCrlPublishNid_ != 0) {
      const int at = X509_CRL_get_ext_by_NID(crl, nextCrlPublishNid_, -1);
      if (at >= 0) {
        entry->hasNextPublish = true;
        const ASN1_OCTET_STRING* value = X509_EXTENSION_get_data(X509_CRL_get_ext(crl, at));
        // A value that is not 15 bytes leaves nextPublish 0 while hasNextPublish stays true.
        entry->nextPublish = crlTimeFromExtension(std::string(
            reinterpret_cast<const char*>(ASN1_STRING_get0_data(value)), static_cast<std::size_t>(ASN1_STRING_length(value))));
      }
    }
    if (const ASN1_TIME* next = X509_CRL_get0_nextUpdate(crl)) {
      entry->hasNextUpdate = true;
      // The raw characters are passed, so 13 of them read as a UTCTime and 15 as a
      // GeneralizedTime.
      entry->nextUpdate = crlTimeFromText(std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(next)),
                                                      static_cast<std::size_t>(ASN1_STRING_length(next))));
    }
    STACK_OF(X509_REVOKED)* revoked = X509_CRL_get_REVOKED(crl);
    const int count = sk_X509_REVOKED_num(revoked);
    entry->serials.reserve(static_cast<std::size_t>(std::max(count, 0)));
    for (int i = 0; i < count; ++i) {
      entry->serials.emplace_back(serialKey(X509_REVOKED_get0_serialNumber(sk_X509_REVOKED_value(revoked, i))), i);
    }
    // The sorted pairs let contains use a binary search; the index leads back to the revoked entry
    // for its date.
    std::sort(entry->serials.begin(), entry->serials.end());
  }
  slot = std::move(entry);
  return slot.get();
}

CrlFreshness CCrlCache::freshness(const std::string& path, int hashKind, long long now, CLogger* logger) {
  CrlFreshness result;
  const Entry* entry = get(path);
  // An unreadable file leaves result as CrlFreshness starts; an unparsable list only counts as
  // expired.
  if (entry == nullptr) return result;
  if (!entry->crl) {
    logLine(logger, kLogWarning, "CRL file " + path + " is invalid");
    result.expired = true;
    return result;
  }
  logLine(logger, kLogTrace, "CRL signature hash algorithm: " + entry->signatureName);
  const std::string upper = util::toUpper(entry->signatureName);
  // A name with SHA256 needs kHashKindSha256, a name with SHA1 needs kHashKindSha1OrOther, and a
  // name with neither passes.
  const bool mismatch = (upper.find("SHA256") != std::string::npos && hashKind != kHashKindSha256) ||
                        (upper.find("SHA1") != std::string::npos && hashKind != kHashKindSha1OrOther);
  if (mismatch) {
    logLine(logger, kLogWarning, "Signature hash algorithm of CRL does not match certificate");
    result.expired = true;
    return result;
  }
  if (!entry->hasNextPublish) logLine(logger, kLogWarning, "Unable to extract next publish time from CRL");
  if (!entry->hasNextUpdate) {
    logLine(logger, kLogWarning, "Unable to extract next update time from CRL");
    result.expired = true;
    return result;
  }
  const long long publish = entry->nextPublish;
  const long long update = entry->nextUpdate;
  // Refresh falls halfway between next publish and next update, or an hour before next update when
  // there is no publish time. For example, publish 1000 and update 5000 give 3000. Before refresh,
  // no download is asked. Later than 60 s before update, the list counts as expired, so now 4950
  // expires.
  const long long refresh = publish != 0 ? publish + (update - publish) / 2 : update - 3600;
  if (refresh > now) {
    result.download = false;
  } else if (now > update - 60) {
    result.expired = true;
  }
  return result;
}

// 1 when the serial text names an entry of a readable list, 0 otherwise, including for text that
// is not even-length hex.
int CCrlCache::contains(const std::string& path, const std::string& serialText, CLogger* logger) {
  const Entry* entry = get(path);
  if (entry == nullptr) {
    logLine(logger, kLogWarning, "Unable to open " + path + " for reading");
    return 0;
  }
  if (!entry->crl) return 0;
  const std::string key = serialKeyFromText(serialText);
  if (key.empty()) return 0;
  // -1 sorts before every real index, so the search lands on the first entry with that key.
  const auto found = std::lower_bound(entry->serials.begin(), entry->serials.end(), std::make_pair(key, -1));
  if (found == entry->serials.end() || found->first != key) return 0;
  const X509_REVOKED* revoked = sk_X509_REVOKED_value(X509_CRL_get_REVOKED(entry->crl.get()), found->second);
  logLine(logger, kLogTrace, "CRL serial number: " + integerText(X509_REVOKED_get0_serialNumber(revoked)));
  logLine(logger, kLogTrace, "CRL Revocation date: " + timeText(X509_REVOKED_get0_revocationDate(revoked)));
  return 1;
}

std::string CCrlCache::issuerProblem(const std::string& path, const std::string& issuerDer) {
  Entry* entry = get(path);
  if (entry == nullptr) return "cannot open " + path;
  if (!entry->crl) return "it is not a DER revocation list";
  // The signature check is remembered per issuer DER and redone only when another issuer is asked.
  if (!entry->issuerChecked || entry->checkedIssuer != issuerDer) {
    entry->issuerChecked = true;
    entry->checkedIssuer = issuerDer;
    entry->issuerProblem = issuerProblemOf(entry->crl.get(), issuerDer);
  }
  return entry->issuerProblem;
}

// Adds a reference to the list to material unless X509_CRL_cmp finds it equal to one already
// there, and turns on the check of the server certificate. Returns kResultGeneralError, with the
// reason logged, when material is null or the list does not load.
int CCrlCache::install(const std::string& path, TlsMaterial* material, CLogger* logger) {
  if (material == nullptr) {
    logLine(logger, kLogError, "Could not open X509 certificate store");
    return kResultGeneralError;
  }
  const Entry* entry = get(path);
  if (entry == nullptr || !entry->crl) {
    logLine(logger, kLogError, entry != nullptr ? entry->parseError : "cannot open " + path);
    logLine(logger, kLogError, "Could not load the CRL file " + path);
    return kResultGeneralError;
  }
  // The same list may already be there (from a CA file).
  bool present = false;
  for (const CrlPtr& known : material->crls) present = present || X509_CRL_cmp(known.get(), entry->crl.get()) == 0;
  if (!present) material->crls.push_back(sharedRef(entry->crl.get()));
  material->crlCheck = true;
  return 0;
}

}  // namespace certs
