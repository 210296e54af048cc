/*
 * Parses credential files into shared read-only contents kept under tag, path and password.
 * CCredentialCache::get opens a file through platform::openTrustedFile at each use, or once per
 * counted attempt, and reads and parses it only when its identity, size or modification time
 * differ from the kept entry. keyFile, certificateFile and pkcs12File choose the tag, trust kind
 * and parser, then cast the content back. sharedRef adds references so that several owners share
 * OpenSSL objects, which TlsMaterial::sameAs compares by address.
 */
#include "certs/credential_cache.h"

#include <openssl/err.h>
#include <openssl/pem.h>

#include "certs/crypto_providers.h"
#include "certs/file_bio.h"

namespace certs {

namespace {

// A read-only BIO over the string's own buffer rather than a copy, so the string must outlive the
// BIO.
BioPtr memoryBio(const std::string& bytes) {
  return BioPtr(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
}

// Certificates come first, and the chain is read only after a first certificate was found. The key
// needs a second BIO because the first pass consumed the input. With no callback, the password
// serves as the passphrase, so a wrong one leaves key null.
std::shared_ptr<const void> parseKeyFile(const std::string& bytes, const std::string& password) {
  auto content = std::make_shared<KeyFileContent>();
  BioPtr in = memoryBio(bytes);
  if (in) content->certificate.reset(PEM_read_bio_X509(in.get(), nullptr, nullptr, nullptr));
  if (content->certificate) {
    while (X509* further = PEM_read_bio_X509(in.get(), nullptr, nullptr, nullptr)) content->chain.emplace_back(further);
  }
  ERR_clear_error();  // the end of the file ends the loop with an error entry
  in = memoryBio(bytes);
  if (in) content->key.reset(PEM_read_bio_PrivateKey(in.get(), nullptr, nullptr, const_cast<char*>(password.c_str())));
  ERR_clear_error();
  return content;
}

// Tries PEM first and takes every certificate and list it holds. Only when that finds neither does
// it read the bytes as one DER certificate and set der.
std::shared_ptr<const void> parseCertificateFile(const std::string& bytes, const std::string&) {
  auto content = std::make_shared<CertificateFileContent>();
  BioPtr in = memoryBio(bytes);
  STACK_OF(X509_INFO)* items = in ? PEM_X509_INFO_read_bio(in.get(), nullptr, nullptr, nullptr) : nullptr;
  for (int i = 0; i < sk_X509_INFO_num(items); ++i) {
    X509_INFO* item = sk_X509_INFO_value(items, i);
    // sharedRef takes a reference of its own because pop_free below releases the ones held by each
    // X509_INFO.
    if (item->x509 != nullptr) content->certificates.push_back(sharedRef(item->x509));
    if (item->crl != nullptr) content->crls.push_back(sharedRef(item->crl));
  }
  sk_X509_INFO_pop_free(items, X509_INFO_free);
  if (content->certificates.empty() && content->crls.empty()) {
    in = memoryBio(bytes);
    if (X509* certificate = in ? d2i_X509_bio(in.get(), nullptr) : nullptr) {
      content->certificates.emplace_back(certificate);
      content->der = true;
    }
  }
  ERR_clear_error();
  return content;
}

// Providers are loaded before parsing so that files encrypted with older algorithms can open. The
// queue is cleared so that problem reports an error of this parse only.
std::shared_ptr<const void> parsePkcs12(const std::string& bytes, const std::string& password) {
  loadCryptoProviders();
  auto content = std::make_shared<Pkcs12Content>();
  ERR_clear_error();
  BioPtr in = memoryBio(bytes);
  Pkcs12Ptr p12(in ? d2i_PKCS12_bio(in.get(), nullptr) : nullptr);
  EVP_PKEY* key = nullptr;
  X509* certificate = nullptr;
  STACK_OF(X509)* others = nullptr;
  const bool parsed = p12 && PKCS12_parse(p12.get(), password.c_str(), &key, &certificate, &others) == 1;
  // Without a private key the certificate has no key to be matched with and comes among the others.
  if (parsed && certificate == nullptr && key == nullptr && sk_X509_num(others) > 0) certificate = sk_X509_shift(others);
  sk_X509_pop_free(others, X509_free);
  content->certificate.reset(certificate);
  content->key.reset(key);
  // A file that fails to parse or yields no certificate keeps neither certificate nor key, only
  // the error text.
  if (!parsed || certificate == nullptr) {
    content->problem = firstOpensslErrorText();
    content->certificate.reset();
    content->key.reset();
  } else if (content->key && X509_check_private_key(certificate, key) != 1) {
    // A key that does not belong to the certificate cannot serve it outside the store either.
    content->key.reset();
  }
  ERR_clear_error();
  return content;
}

}  // namespace

// Takes a reference before wrapping, so the handle's deleter drops only that one and the object
// lives while any other owner holds it.
X509Ptr sharedRef(X509* certificate) {
  if (certificate != nullptr) X509_up_ref(certificate);
  return X509Ptr(certificate);
}

PkeyPtr sharedRef(EVP_PKEY* key) {
  if (key != nullptr) EVP_PKEY_up_ref(key);
  return PkeyPtr(key);
}

CrlPtr sharedRef(X509_CRL* crl) {
  if (crl != nullptr) X509_CRL_up_ref(crl);
  return CrlPtr(crl);
}

const std::vector<X509Ptr>& CertificateFileContent::pemCertificates() const {
  // A static empty vector, so the returned reference stays valid for DER content.
  static const std::vector<X509Ptr> none;
  return der ? none : certificates;
}

// Compares addresses rather than contents, with the vectors in order. Materials built from the
// same kept parses match, but a new parse of the same bytes does not.
bool TlsMaterial::sameAs(const TlsMaterial& other) const {
  const auto same = [](const auto& a, const auto& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (a[i].get() != b[i].get()) return false;
    }
    return true;
  };
  return certificate.get() == other.certificate.get() && key.get() == other.key.get() && same(chain, other.chain) &&
         same(authorities, other.authorities) && same(crls, other.crls) && crlCheck == other.crlCheck;
}

int CCredentialCache::get(char tag, const std::string& path, platform::TrustKind kind, const std::string& password,
                          Parser parse, std::shared_ptr<const void>* out, platform::TrustRefusal* refusal) {
  platform::TrustRefusal ignored;
  std::unique_ptr<platform::File> file;
  platform::FileInfo info;
  // The tag keeps a key file and a PKCS#12 file of one path apart. For tag k, path /a.pem and
  // password pw, the key is "k/a.pem", a zero byte, then "pw".
  const std::string key = std::string(1, tag) + path + '\0' + password;
  // Within one attempt, a file already checked is neither reopened nor rechecked. With attempt_ 0
  // this path is never taken.
  if (attempt_ != 0) {
    const auto checked = entries_.find(key);
    if (checked != entries_.end() && checked->second.checkedIn == attempt_) {
      *out = checked->second.content;
      return 0;
    }
  }
  int error = platform::openTrustedFile(fs_, path, kind, &file, refusal != nullptr ? refusal : &ignored);
  if (error == 0) error = file->info(&info);
  // An entry whose file no longer opens or passes is dropped, so a later success always reads
  // afresh.
  if (error != 0) {
    entries_.erase(key);
    return error;
  }
  auto found = entries_.find(key);
  if (found != entries_.end() && found->second.file.sameFileAs(info) && found->second.file.size == info.size &&
      found->second.file.modifiedNs == info.modifiedNs) {
    found->second.checkedIn = attempt_;
    *out = found->second.content;
    return 0;
  }
  std::string bytes;
  error = file->readAll(&bytes, kMaxCertificateFileBytes);
  if (error != 0) {
    entries_.erase(key);
    return error;
  }
  ++parses_;
  Entry& entry = entries_[key];
  entry.file = info;
  // A parser never reports failure here: a bad file yields content that says so, and it is kept
  // like a good one.
  entry.content = parse(bytes, password);
  entry.checkedIn = attempt_;
  // The raw bytes may hold a private key, so they are wiped before the string is freed.
  OPENSSL_cleanse(&bytes[0], bytes.size());
  *out = entry.content;
  return 0;
}

// Each tag has one parser, so the cast always meets the type that parser made. On an error, *out
// becomes empty.
int CCredentialCache::keyFile(const std::string& path, const std::string& password,
                              std::shared_ptr<const KeyFileContent>* out, platform::TrustRefusal* refusal) {
  std::shared_ptr<const void> content;
  const int error = get('k', path, platform::TrustKind::kSecret, password, parseKeyFile, &content, refusal);
  *out = std::static_pointer_cast<const KeyFileContent>(content);
  return error;
}

int CCredentialCache::certificateFile(const std::string& path, std::shared_ptr<const CertificateFileContent>* out,
                                      platform::TrustRefusal* refusal) {
  std::shared_ptr<const void> content;
  const int error = get('c', path, platform::TrustKind::kPublic, "", parseCertificateFile, &content, refusal);
  *out = std::static_pointer_cast<const CertificateFileContent>(content);
  return error;
}

int CCredentialCache::pkcs12File(const std::string& path, const std::string& password,
                                 std::shared_ptr<const Pkcs12Content>* out, platform::TrustRefusal* refusal) {
  std::shared_ptr<const void> content;
  const int error = get('p', path, platform::TrustKind::kSecret, password, parsePkcs12, &content, refusal);
  *out = std::static_pointer_cast<const Pkcs12Content>(content);
  return error;
}

}  // namespace certs
