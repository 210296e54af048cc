/*
 * Reads the directory certificate store. personal() reads the PKCS#12 files of MY, and
 * authorities() reads the certificate files of a named subdirectory. Both first put the store
 * directory and the subdirectory through the platform trust check, then take matching files in
 * name order from listFiles and parse each one through a credential cache. A file refused by the
 * trust check empties the output and ends the call, while a file that fails to parse is only named
 * in problems. fileFacts reports size and whole modification seconds through statTarget.
 */
#include "certs/cert_store.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <strings.h>

#include <cerrno>

#include <algorithm>

#include "certs/credential_cache.h"
#include "certs/crypto_providers.h"
#include "platform/file_system.h"

namespace certs {

namespace {

// The suffix must be strictly shorter than the name, so a file named just ".pem" is not taken;
// case is ignored, so "ROOT.PEM" matches ".pem".
bool endsWithAnyCase(const std::string& name, const std::string& suffix) {
  return name.size() > suffix.size() &&
         strcasecmp(name.c_str() + name.size() - suffix.size(), suffix.c_str()) == 0;
}

// False when one of the directories exists and breaks a trust rule; the problem names it. A missing
// directory is left to the listing, which reports it as before.
bool directoriesTrusted(platform::FileSystem& fs, const std::vector<std::string>& directories,
                        std::vector<std::string>* problems) {
  for (const std::string& directory : directories) {
    platform::TrustRefusal refusal;
    // Only a real refusal stops the loop; a nonzero result without one moves on to the next
    // directory.
    if (platform::checkTrustedDirectory(fs, directory, &refusal) != 0 && refusal.refused()) {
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

bool listFiles(platform::FileSystem& fs, const std::string& directory, const std::vector<std::string>& extensions,
               std::vector<std::string>* paths) {
  std::vector<std::string> all;
  // Every entry is listed with "*" and filtered below, where extensions are compared ignoring
  // case.
  if (fs.listDirectory(directory, "*", &all) != 0) return false;
  std::vector<std::string> names;
  for (const std::string& name : all) {
    for (const std::string& extension : extensions) {
      if (endsWithAnyCase(name, extension)) {
        names.push_back(name);
        break;
      }
    }
  }
  // Names are sorted bytewise before the directory is prefixed, so upper case comes first: "b.pem"
  // and "A.pem" give "A.pem", then "b.pem".
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) paths->push_back(directory + "/" + name);
  return true;
}

bool CCertDirectoryStore::personal(const std::string& password, std::vector<PersonalCertificate>* out,
                                   std::vector<std::string>* problems) const {
  loadCryptoProviders();
  std::vector<std::string> files;
  // Both the store root and MY are checked; on refusal out is untouched and problems already ends
  // with the refusal line.
  if (!directoriesTrusted(fs_, {directory_, directory_ + "/MY"}, problems)) return false;
  if (!listFiles(fs_, directory_ + "/MY", {".p12", ".pfx"}, &files)) return false;
  CCredentialCache once(fs_);
  // Without a shared cache, once lives only for this call, so nothing parsed here is kept
  // afterwards.
  CCredentialCache& cache = cache_ != nullptr ? *cache_ : once;
  for (const std::string& file : files) {
    platform::TrustRefusal refusal;
    std::shared_ptr<const Pkcs12Content> content;
    const int error = cache.pkcs12File(file, password, &content, &refusal);
    if (refusal.refused()) {
      // A file that others could have planted or changed spoils the whole store.
      problems->push_back(storeRefusalText("file", file, refusal));
      // Entries taken from earlier files are dropped too, so a refused store yields no
      // certificates at all rather than a partial list.
      out->clear();
      return false;
    }
    if (error != 0 || !content->certificate) {
      // content is read only when error is 0; an empty reason leaves just "Cannot open PATH".
      const std::string reason = error != 0 ? platform::fileErrorText(error) : content->problem;
      problems->push_back("Cannot open " + file + (reason.empty() ? "" : ": " + reason));
      continue;
    }
    PersonalCertificate entry;
    entry.file = file;
    entry.certificate = sharedRef(content->certificate.get());
    entry.key = sharedRef(content->key.get());
    out->push_back(std::move(entry));
  }
  // Empties OpenSSL's error queue so errors left by skipped files are not what
  // firstOpensslErrorText later peeks at.
  ERR_clear_error();
  return true;
}

bool CCertDirectoryStore::authorities(const std::string& storeName, std::vector<X509Ptr>* out,
                                      std::vector<std::string>* problems) const {
  std::vector<std::string> files;
  if (!directoriesTrusted(fs_, {directory_, directory_ + "/" + storeName}, problems)) return false;
  // The same trust rules as personal() apply, with storeName joined into the path as given.
  if (!listFiles(fs_, directory_ + "/" + storeName, {".pem", ".crt", ".cer", ".der"}, &files)) return false;
  CCredentialCache once(fs_);
  CCredentialCache& cache = cache_ != nullptr ? *cache_ : once;
  for (const std::string& file : files) {
    platform::TrustRefusal refusal;
    std::shared_ptr<const CertificateFileContent> content;
    const int error = cache.certificateFile(file, &content, &refusal);
    if (refusal.refused()) {
      problems->push_back(storeRefusalText("file", file, refusal));
      out->clear();
      return false;
    }
    // An open error and a file without certificates both give the same "No certificate in PATH"
    // line; the error code is not reported.
    if (error != 0 || content->certificates.empty()) {
      problems->push_back("No certificate in " + file);
      continue;
    }
    // A file holding several certificates adds each, in the file's order.
    for (const X509Ptr& certificate : content->certificates) out->push_back(sharedRef(certificate.get()));
  }
  ERR_clear_error();
  return true;
}

bool fileFacts(platform::FileSystem& fs, const std::string& path, long long* size, long long* modified) {
  platform::FileInfo info;
  if (fs.statTarget(path, &info) != 0) return false;
  *size = static_cast<long long>(info.size);
  *modified = static_cast<long long>(info.modifiedNs / 1000000000LL);
  return true;
}

}  // namespace certs
