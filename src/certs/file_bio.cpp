#include "certs/file_bio.h"

#include <memory>

#include "platform/file_system.h"

namespace certs {

BioPtr readFileBio(const std::string& path, std::uint64_t maxBytes) {
  std::unique_ptr<platform::File> file;
  std::string content;
  if (platform::FileSystem::posix().open(path, platform::OpenMode::kReadOwnRegular, &file) != 0 ||
      file->readAll(&content, maxBytes) != 0) {
    return nullptr;
  }
  BioPtr bio(BIO_new(BIO_s_mem()));
  if (!bio) return nullptr;
  // A reset keeps the content and only moves back to its start.
  BIO_set_flags(bio.get(), BIO_FLAGS_NONCLEAR_RST);
  if (!content.empty() && BIO_write(bio.get(), content.data(), static_cast<int>(content.size())) !=
                              static_cast<int>(content.size())) {
    return nullptr;
  }
  return bio;
}

bool rewindBio(BIO* bio) { return BIO_reset(bio) == 1; }

}  // namespace certs
