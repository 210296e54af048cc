#include "platform/file_system.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

namespace platform {

std::vector<std::string> FileSystem::listDirectory(const std::string& directory, const std::string& pattern,
                                                   int* error) {
  std::vector<std::string> names;
  *error = 0;
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) {
    *error = errno;
    return names;
  }
  while (const dirent* entry = readdir(dir)) {
    if (fnmatch(pattern.c_str(), entry->d_name, FNM_PERIOD) == 0) names.emplace_back(entry->d_name);
  }
  closedir(dir);
  return names;
}

std::FILE* FileSystem::createNew(const std::string& path, int* error) {
  const int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, kPatientFileMode);
  if (fd < 0) {
    *error = errno;
    return nullptr;
  }
  std::FILE* file = fdopen(fd, "wb+");
  if (file == nullptr) {
    *error = errno;
    ::close(fd);
    ::unlink(path.c_str());
    return nullptr;
  }
  *error = 0;
  return file;
}

std::FILE* FileSystem::openForReading(const std::string& path, int* error) {
  // O_NONBLOCK: opening a named pipe must not wait for a writer; the type check below refuses it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *error = errno;
    return nullptr;
  }
  struct stat info;
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    *error = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    return nullptr;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  std::FILE* file = fdopen(fd, "rb");
  *error = file ? 0 : errno;
  if (file == nullptr) ::close(fd);
  return file;
}

std::FILE* FileSystem::createOrReplace(const std::string& path, int* error) {
  const int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, kPatientFileMode);
  if (fd < 0) {
    *error = errno;
    return nullptr;
  }
  std::FILE* file = fdopen(fd, "wb");
  *error = file ? 0 : errno;
  if (file == nullptr) ::close(fd);
  return file;
}

std::size_t FileSystem::write(std::FILE* file, const void* data, std::size_t size, int* error) {
  const std::size_t written = std::fwrite(data, 1, size, file);
  *error = written == size ? 0 : (errno != 0 ? errno : EIO);
  return written;
}

int FileSystem::sync(std::FILE* file) {
  if (std::fflush(file) != 0) return errno;
  if (::fsync(fileno(file)) != 0) return errno;
  return 0;
}

int FileSystem::syncDirectory(const std::string& directory) {
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  const int result = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  return result;
}

int FileSystem::close(std::FILE* file) { return std::fclose(file) == 0 ? 0 : errno; }

int FileSystem::rename(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int FileSystem::remove(const std::string& path) { return ::unlink(path.c_str()) == 0 ? 0 : errno; }

FileSystem& FileSystem::posix() {
  static FileSystem instance;
  return instance;
}

}  // namespace platform
