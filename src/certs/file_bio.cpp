/*
 * Reads a whole file, either checked by platform::openTrustedFile or opened plainly as the
 * caller's own regular file. It copies the content into a writable memory BIO that can be reset
 * and read again by several OpenSSL readers.
 */
#include "certs/file_bio.h"

#include <memory>

namespace certs {

namespace {

BioPtr memoryBio(const std::string& content) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  if (!bio) return nullptr;
  // A reset keeps the content and only moves back to its start.
  BIO_set_flags(bio.get(), BIO_FLAGS_NONCLEAR_RST);
  // A partial write drops the BIO; empty content leaves an empty but valid one.
  if (!content.empty() && BIO_write(bio.get(), content.data(), static_cast<int>(content.size())) !=
                              static_cast<int>(content.size())) {
    return nullptr;
  }
  return bio;
}

}  // namespace

int checkTrustedFile(platform::FileSystem& fs, const std::string& path, TrustKind kind,
                     platform::TrustRefusal* refusal) {
  std::unique_ptr<platform::File> file;
  // The file closes when the handle goes out of scope; only the verdict of the open is returned.
  return platform::openTrustedFile(fs, path, kind, &file, refusal);
}

BioPtr readFileBio(platform::FileSystem& fs, const std::string& path, TrustKind kind, platform::TrustRefusal* refusal,
                   std::uint64_t maxBytes) {
  platform::TrustRefusal ignored;
  std::unique_ptr<platform::File> file;
  std::string content;
  if (platform::openTrustedFile(fs, path, kind, &file, refusal ? refusal : &ignored) != 0 ||
      file->readAll(&content, maxBytes) != 0) {
    return nullptr;
  }
  return memoryBio(content);
}

BioPtr readOwnFileBio(platform::FileSystem& fs, const std::string& path, std::uint64_t maxBytes) {
  std::unique_ptr<platform::File> file;
  std::string content;
  if (fs.open(path, platform::OpenMode::kReadOwnRegular, &file) != 0 ||
      file->readAll(&content, maxBytes) != 0) {
    return nullptr;
  }
  return memoryBio(content);
}

// Goes back to the start only for BIOs made with NONCLEAR_RST; on other memory BIOs a reset
// empties them.
bool rewindBio(BIO* bio) { return BIO_reset(bio) == 1; }

}  // namespace certs
