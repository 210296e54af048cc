// The certificate store as a directory: MY/ holds the office's certificates with their private
// keys as PKCS#12 files (*.p12, *.pfx) protected by the transfer password; ROOT/ and CA/ hold
// trusted root and intermediate authority certificates as PEM or DER files (*.pem, *.crt, *.cer,
// *.der; a PEM file may hold several). Files are taken in name order.
#pragma once

#include <string>
#include <vector>

#include "certs/openssl_handles.h"
#include "platform/file_system.h"

namespace certs {

struct PersonalCertificate {
  std::string file;
  X509Ptr certificate;
  PkeyPtr key;  // null: the file carries no private key usable outside the store
};

class CCredentialCache;

class CCertDirectoryStore {
 public:
  // The store's directories and files are looked at through fs (not owned, outlives this); cache
  // (not owned, may be null) keeps the parsed files between uses.
  CCertDirectoryStore(platform::FileSystem& fs, std::string directory, CCredentialCache* cache = nullptr)
      : fs_(fs), directory_(std::move(directory)), cache_(cache) {}

  const std::string& directory() const { return directory_; }

  // The certificates of MY/, each opened with password. False when MY/ cannot be listed, or when the
  // store's directory, MY/ or one of its files breaks a trust rule (platform::openTrustedFile; files
  // as private keys): *problems then ends with the line that says so. A file that does not open
  // (wrong password, damaged) is skipped and named in *problems.
  bool personal(const std::string& password, std::vector<PersonalCertificate>* out,
                std::vector<std::string>* problems) const;

  // The certificates of ROOT/ or CA/ (storeName "ROOT" or "CA"). False when the directory cannot be
  // listed, or when the store's directory, that directory or one of its files breaks a trust rule
  // (*problems then ends with the line that says so). Files holding no certificate are skipped and
  // named in *problems.
  bool authorities(const std::string& storeName, std::vector<X509Ptr>* out,
                   std::vector<std::string>* problems) const;

 private:
  platform::FileSystem& fs_;
  std::string directory_;
  CCredentialCache* cache_;
};

// "Certificate store file PATH is writable by others; it is not trusted" (what: "file" or "directory").
std::string storeRefusalText(const std::string& what, const std::string& path, const platform::TrustRefusal& refusal);

// Files of directory whose names end (any case) in one of the extensions, sorted by name. False when
// the directory cannot be listed.
bool listFiles(platform::FileSystem& fs, const std::string& directory, const std::vector<std::string>& extensions,
               std::vector<std::string>* paths);

}  // namespace certs

namespace certs {
// Size and modification time (seconds since 1970) of the file at path; false when it does not exist.
bool fileFacts(platform::FileSystem& fs, const std::string& path, long long* size, long long* modified);
}  // namespace certs
