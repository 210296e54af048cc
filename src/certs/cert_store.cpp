#include "certs/cert_store.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <strings.h>

#include <cerrno>

#include <algorithm>

#include "certs/crypto_providers.h"
#include "certs/file_bio.h"
#include "platform/file_system.h"

namespace certs {

namespace {

bool endsWithAnyCase(const std::string& name, const std::string& suffix) {
  return name.size() > suffix.size() &&
         strcasecmp(name.c_str() + name.size() - suffix.size(), suffix.c_str()) == 0;
}

// False when one of the directories exists and breaks a trust rule; the problem names it. A missing
// directory is left to the listing, which reports it as before.
bool directoriesTrusted(const std::vector<std::string>& directories, std::vector<std::string>* problems) {
  for (const std::string& directory : directories) {
    platform::TrustRefusal refusal;
    if (platform::checkTrustedDirectory(platform::FileSystem::posix(), directory, &refusal) != 0 && refusal.refused()) {
      problems->push_back(storeRefusalText("directory", directory, refusal));
      return false;
    }
  }
  return true;
}

}  // namespace

std::string storeRefusalText(const std::string& what, const std::string& path, const platform::TrustRefusal& refusal) {
  return "Certificate store " + what + " " + path + " " + refusal.text() + "; it is not trusted";
}

bool listFiles(const std::string& directory, const std::vector<std::string>& extensions,
               std::vector<std::string>* paths) {
  std::vector<std::string> all;
  if (platform::FileSystem::posix().listDirectory(directory, "*", &all) != 0) return false;
  std::vector<std::string> names;
  for (const std::string& name : all) {
    for (const std::string& extension : extensions) {
      if (endsWithAnyCase(name, extension)) {
        names.push_back(name);
        break;
      }
    }
  }
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) paths->push_back(directory + "/" + name);
  return true;
}

bool CCertDirectoryStore::personal(const std::string& password, std::vector<PersonalCertificate>* out,
                                   std::vector<std::string>* problems) const {
  loadCryptoProviders();
  std::vector<std::string> files;
  if (!directoriesTrusted({directory_, directory_ + "/MY"}, problems)) return false;
  if (!listFiles(directory_ + "/MY", {".p12", ".pfx"}, &files)) return false;
  for (const std::string& file : files) {
    ERR_clear_error();
    platform::TrustRefusal refusal;
    BioPtr bio = readFileBio(file, TrustKind::kSecret, &refusal);
    if (refusal.refused()) {
      // A file that others could have planted or changed spoils the whole store.
      problems->push_back(storeRefusalText("file", file, refusal));
      out->clear();
      return false;
    }
    Pkcs12Ptr p12(bio ? d2i_PKCS12_bio(bio.get(), nullptr) : nullptr);
    EVP_PKEY* key = nullptr;
    X509* certificate = nullptr;
    STACK_OF(X509)* others = nullptr;
    const bool parsed = p12 && PKCS12_parse(p12.get(), password.c_str(), &key, &certificate, &others) == 1;
    // Without a private key the certificate has no key to be matched with and comes among the others.
    if (parsed && certificate == nullptr && key == nullptr && sk_X509_num(others) > 0) certificate = sk_X509_shift(others);
    if (!parsed || certificate == nullptr) {
      const std::string reason = firstOpensslErrorText();
      problems->push_back("Cannot open " + file + (reason.empty() ? "" : ": " + reason));
      X509_free(certificate);
      EVP_PKEY_free(key);
      sk_X509_pop_free(others, X509_free);
      continue;
    }
    sk_X509_pop_free(others, X509_free);
    PersonalCertificate entry;
    entry.file = file;
    entry.certificate.reset(certificate);
    entry.key.reset(key);
    // A key that does not belong to the certificate cannot serve it outside the store either.
    if (entry.key && X509_check_private_key(certificate, key) != 1) entry.key.reset();
    out->push_back(std::move(entry));
  }
  ERR_clear_error();
  return true;
}

bool CCertDirectoryStore::authorities(const std::string& storeName, std::vector<X509Ptr>* out,
                                      std::vector<std::string>* problems) const {
  std::vector<std::string> files;
  if (!directoriesTrusted({directory_, directory_ + "/" + storeName}, problems)) return false;
  if (!listFiles(directory_ + "/" + storeName, {".pem", ".crt", ".cer", ".der"}, &files)) return false;
  for (const std::string& file : files) {
    platform::TrustRefusal refusal;
    BioPtr bio = readFileBio(file, TrustKind::kPublic, &refusal);
    if (refusal.refused()) {
      problems->push_back(storeRefusalText("file", file, refusal));
      out->clear();
      return false;
    }
    std::size_t found = 0;
    if (bio) {
      while (X509* certificate = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
        out->emplace_back(certificate);
        ++found;
      }
      if (found == 0 && rewindBio(bio.get())) {
        if (X509* certificate = d2i_X509_bio(bio.get(), nullptr)) {
          out->emplace_back(certificate);
          ++found;
        }
      }
    }
    if (found == 0) problems->push_back("No certificate in " + file);
  }
  ERR_clear_error();
  return true;
}

bool fileFacts(const std::string& path, long long* size, long long* modified) {
  platform::FileInfo info;
  if (platform::FileSystem::posix().statTarget(path, &info) != 0) return false;
  *size = static_cast<long long>(info.size);
  *modified = static_cast<long long>(info.modifiedNs / 1000000000LL);
  return true;
}

}  // namespace certs
