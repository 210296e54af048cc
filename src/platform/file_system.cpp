/*
 * Implements the file interfaces over POSIX calls and builds the trust checks on them.
 * PosixFileSystem::open chooses flags per OpenMode, checks the opened descriptor and wraps it in a
 * PosixFile, whose methods retry on EINTR and return errno values. openTrustedFile judges a file's
 * FileInfo and then walks the directories above it with checkTrustedDirectoriesAbove.
 * replaceFileContent writes, syncs and closes a hidden staging file, then renames it over the
 * target.
 */
#include "platform/file_system.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "base/error_text.h"

namespace platform {

namespace {

// The mode keeps only permission, setuid, setgid and sticky bits (07777), so type bits never reach
// the trust checks; the time is seconds times 10^9 plus nanoseconds, so 2 s and 5 ns give
// 2000000005.
FileInfo toFileInfo(const struct stat& st) {
  FileInfo info;
  if (S_ISREG(st.st_mode)) {
    info.type = FileInfo::kRegular;
  } else if (S_ISDIR(st.st_mode)) {
    info.type = FileInfo::kDirectory;
  } else if (S_ISLNK(st.st_mode)) {
    info.type = FileInfo::kSymlink;
  } else {
    info.type = FileInfo::kOther;
  }
  info.size = static_cast<std::uint64_t>(st.st_size);
  info.modifiedNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
  info.mode = static_cast<unsigned>(st.st_mode & 07777);
  info.device = static_cast<std::uint64_t>(st.st_dev);
  info.inode = static_cast<std::uint64_t>(st.st_ino);
  info.owner = static_cast<std::uint32_t>(st.st_uid);
  return info;
}

// Owns the descriptor: the destructor closes it unless close() has already set it to -1.
class PosixFile : public File {
 public:
  PosixFile(std::string path, int fd) : File(std::move(path)), fd_(fd) {}
  ~PosixFile() override {
    if (fd_ >= 0) ::close(fd_);
  }

  // Sizes the buffer from fstat and reads with pread from offset 0, leaving the descriptor's
  // position alone; if the file shrinks meanwhile, the string is cut to what was read, and growth
  // beyond the fstat size is not read.
  int readAll(std::string* content, std::uint64_t maxBytes) override {
    content->clear();
    struct stat st;
    if (::fstat(fd_, &st) != 0) return errno;
    if (static_cast<std::uint64_t>(st.st_size) > maxBytes) return EFBIG;
    content->resize(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    while (done < content->size()) {
      const ssize_t n = ::pread(fd_, &(*content)[done], content->size() - done, static_cast<off_t>(done));
      if (n < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      if (n == 0) break;  // shrank meanwhile
      done += static_cast<std::size_t>(n);
    }
    content->resize(done);
    return 0;
  }

  // Resumes after short writes at the advanced offset; a zero-byte result becomes EIO, so the loop
  // cannot spin.
  int writeAt(std::uint64_t offset, const void* data, std::size_t size) override {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
      const ssize_t n = ::pwrite(fd_, bytes, size, static_cast<off_t>(offset));
      if (n < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      if (n == 0) return EIO;
      bytes += n;
      offset += static_cast<std::uint64_t>(n);
      size -= static_cast<std::size_t>(n);
    }
    return 0;
  }

  int append(const void* data, std::size_t size) override {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
      const ssize_t n = ::write(fd_, bytes, size);
      if (n < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      if (n == 0) return EIO;
      bytes += n;
      size -= static_cast<std::size_t>(n);
    }
    return 0;
  }

  int sync() override { return ::fsync(fd_) == 0 ? 0 : errno; }
  int dataSync() override { return ::fdatasync(fd_) == 0 ? 0 : errno; }
  // posix_fallocate returns its error instead of setting errno.
  int reserve(std::uint64_t bytes) override { return ::posix_fallocate(fd_, 0, static_cast<off_t>(bytes)); }
  int truncate(std::uint64_t size) override { return ::ftruncate(fd_, static_cast<off_t>(size)) == 0 ? 0 : errno; }

  int info(FileInfo* out) override {
    struct stat st;
    if (::fstat(fd_, &st) != 0) return errno;
    *out = toFileInfo(st);
    return 0;
  }

  int changeMode(unsigned mode) override { return ::fchmod(fd_, static_cast<mode_t>(mode)) == 0 ? 0 : errno; }

  int tryLock() override { return setLock(F_WRLCK, F_OFD_SETLK); }
  int lock() override { return setLock(F_WRLCK, F_OFD_SETLKW); }
  int unlock() override { return setLock(F_UNLCK, F_OFD_SETLK); }

  int checkNoWriters() override {
    // A read lease is refused while any process holds the file open for writing.
    if (::fcntl(fd_, F_SETLEASE, F_RDLCK) != 0) {
      const int error = errno;
      return error == EAGAIN ? EBUSY : (error == 0 ? ENOTSUP : error);
    }
    ::fcntl(fd_, F_SETLEASE, F_UNLCK);
    return 0;
  }

  // Setting fd_ to -1 stops the destructor from closing the number again, when it may already
  // belong to another file.
  int close() override {
    if (fd_ < 0) return 0;
    const int result = ::close(fd_) == 0 ? 0 : errno;
    fd_ = -1;
    return result == EINTR ? 0 : result;  // on Linux the descriptor is gone either way
  }

 private:
  // Open file description locks (F_OFD_*) belong to this open file, not to the process; a zero
  // length covers the whole file however far it grows.
  int setLock(short type, int command) {
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    for (;;) {
      if (::fcntl(fd_, command, &lock) == 0) return 0;
      if (errno == EINTR) continue;
      // A held lock can be reported as EACCES; mapping it leaves callers one value to test.
      return errno == EACCES ? EWOULDBLOCK : errno;
    }
  }

  int fd_;
};

class PosixFileSystem : public FileSystem {
 public:
  int open(const std::string& path, OpenMode mode, std::unique_ptr<File>* file) override {
    file->reset();
    // O_NOCTTY: a terminal device named where a file is expected must not become ours.
    int flags = O_CLOEXEC | O_NOFOLLOW | O_NOCTTY;
    bool regularOnly = false;
    switch (mode) {
      case OpenMode::kReadRegular:
        // O_NONBLOCK: a named pipe must not hold the caller until a writer comes.
        flags |= O_RDONLY | O_NONBLOCK;
        regularOnly = true;
        break;
      case OpenMode::kReadOwnRegular:
        // Drops O_NOFOLLOW so that a link in the last component is followed.
        flags = (flags & ~O_NOFOLLOW) | O_RDONLY | O_NONBLOCK;
        regularOnly = true;
        break;
      case OpenMode::kReadWriteRegular:
        flags |= O_RDWR | O_NONBLOCK;
        regularOnly = true;
        break;
      case OpenMode::kCreateNew:
        // O_EXCL with O_CREAT fails with EEXIST on any existing name, a link included, so nothing
        // is created through a link.
        flags |= O_RDWR | O_CREAT | O_EXCL;
        break;
      case OpenMode::kAppendOrCreate:
        flags |= O_WRONLY | O_APPEND | O_CREAT;
        regularOnly = true;
        break;
    }
    const int fd = ::open(path.c_str(), flags, static_cast<mode_t>(kPatientFileMode));
    if (fd < 0) return errno;
    // The descriptor is checked, not the name, so what was checked is what was opened.
    if (regularOnly) {
      struct stat st;
      if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        // openTrustedFile relies on these numbers to tell a name that is not a regular file from
        // other failures.
        const int error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        return error;
      }
      // F_SETFL changes only the status flags (O_NONBLOCK, O_APPEND...): the open flags without
      // O_NONBLOCK are the file's status flags, so no F_GETFL is needed.
      if (flags & O_NONBLOCK) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    }
    file->reset(new PosixFile(path, fd));
    return 0;
  }

  // FNM_PERIOD makes "*" skip names beginning with a dot, among them "." and ".." and the staging
  // files of replaceFileContent.
  int listDirectory(const std::string& directory, const std::string& pattern,
                    std::vector<std::string>* names) override {
    names->clear();
    DIR* dir = ::opendir(directory.c_str());
    if (dir == nullptr) return errno;
    while (const dirent* entry = ::readdir(dir)) {
      if (::fnmatch(pattern.c_str(), entry->d_name, FNM_PERIOD) == 0) names->emplace_back(entry->d_name);
    }
    ::closedir(dir);
    return 0;
  }

  // On failure *info is reset, so its type reads kMissing.
  int stat(const std::string& path, FileInfo* info) override {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) {
      *info = FileInfo();
      return errno;
    }
    *info = toFileInfo(st);
    return 0;
  }

  int statTarget(const std::string& path, FileInfo* info) override {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
      *info = FileInfo();
      return errno;
    }
    *info = toFileInfo(st);
    return 0;
  }

  int rename(const std::string& from, const std::string& to) override {
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
  }

  int remove(const std::string& path) override { return ::unlink(path.c_str()) == 0 ? 0 : errno; }

  int makeDirectory(const std::string& path, unsigned mode) override {
    return ::mkdir(path.c_str(), static_cast<mode_t>(mode)) == 0 ? 0 : errno;
  }

  // An fsync of the directory itself makes its entries durable, such as a name just renamed into
  // it.
  int syncDirectory(const std::string& directory) override {
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    const int result = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return result;
  }

  int resolvePath(const std::string& path, std::string* resolved) override {
    resolved->clear();
    char* full = ::realpath(path.c_str(), nullptr);
    if (full == nullptr) return errno;
    *resolved = full;
    ::free(full);
    return 0;
  }

  std::int64_t nowNs() override {
    struct timespec ts;
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
  }
};

}  // namespace

FileSystem& FileSystem::posix() {
  static PosixFileSystem instance;
  return instance;
}

std::string fileErrorText(int error) { return systemErrorText(error); }

// A refusal with a directory is written as that directory's clause around a copy with the
// directory cleared, so the recursion stops after one step: "lies in /srv, which is writable by
// its group".
std::string TrustRefusal::text() const {
  if (!directory.empty()) {
    TrustRefusal own = *this;
    own.directory.clear();
    return "lies in " + directory + ", which " + own.text();
  }
  switch (rule) {
    case TrustRule::kTrusted:
      return "is trusted";
    case TrustRule::kSymbolicLink:
      return "is a symbolic link";
    case TrustRule::kNotRegular:
      return "is not a regular file";
    case TrustRule::kNotDirectory:
      return "is not a directory";
    case TrustRule::kForeignOwner:
      return "is owned by user " + std::to_string(owner) + ", not by root or the driver's user";
    case TrustRule::kGroupWritable:
      return "is writable by its group";
    case TrustRule::kOthersWritable:
      return "is writable by others";
    case TrustRule::kOthersReadable:
      return "is readable by others";
  }
  return "is not trusted";
}

namespace {

// Owner and write rules shared by files and directories.
TrustRefusal ownerAndWriters(const FileInfo& info, std::uint32_t user) {
  // Only the first broken rule is reported: a file owned by user 1000 that is also group-writable
  // is refused as kForeignOwner for a process running as user 1001.
  TrustRefusal refusal;
  if (info.owner != 0 && info.owner != user) {
    refusal.rule = TrustRule::kForeignOwner;
    refusal.owner = info.owner;
  } else if (info.mode & S_IWGRP) {
    refusal.rule = TrustRule::kGroupWritable;
  } else if (info.mode & S_IWOTH) {
    refusal.rule = TrustRule::kOthersWritable;
  }
  return refusal;
}

}  // namespace

// The type is checked before ownership; a secret is tested for others' read permission only after
// the owner and write rules pass, so the group may still read a key.
TrustRefusal trustOfFile(const FileInfo& info, TrustKind kind, std::uint32_t user) {
  TrustRefusal refusal;
  if (info.type == FileInfo::kSymlink) {
    refusal.rule = TrustRule::kSymbolicLink;
    return refusal;
  }
  if (info.type != FileInfo::kRegular) {
    refusal.rule = TrustRule::kNotRegular;
    return refusal;
  }
  refusal = ownerAndWriters(info, user);
  if (!refusal.refused() && kind == TrustKind::kSecret && (info.mode & S_IROTH)) refusal.rule = TrustRule::kOthersReadable;
  return refusal;
}

TrustRefusal trustOfDirectory(const FileInfo& info, std::uint32_t user) {
  TrustRefusal refusal;
  if (info.type == FileInfo::kSymlink) {
    refusal.rule = TrustRule::kSymbolicLink;
    return refusal;
  }
  if (info.type != FileInfo::kDirectory) {
    refusal.rule = TrustRule::kNotDirectory;
    return refusal;
  }
  return ownerAndWriters(info, user);
}

// Only the write rules are lifted: a foreign owner or a non-directory still refuses, while /tmp
// (root, mode 1777) passes.
TrustRefusal trustOfParentDirectory(const FileInfo& info, std::uint32_t user) {
  TrustRefusal refusal = trustOfDirectory(info, user);
  // Sticky: others may add names, but only a name's owner can rename or remove it, and the name below
  // is held to the owner rule itself.
  const bool writableRule = refusal.rule == TrustRule::kGroupWritable || refusal.rule == TrustRule::kOthersWritable;
  if (writableRule && (info.mode & S_ISVTX)) refusal = TrustRefusal();
  return refusal;
}

int checkTrustedDirectoriesAbove(FileSystem& fs, const std::string& path, TrustRefusal* refusal) {
  *refusal = TrustRefusal();
  // The directory that holds the last component; the last component itself is the caller's.
  std::string::size_type end = path.size();
  while (end > 1 && path[end - 1] == '/') --end;  // "dir/" names dir
  // "/srv/certs/" ends at "/srv/certs", so its holder is "/srv"; a bare "key.pem" has holder ".",
  // and "/key.pem" has holder "/".
  const std::string::size_type slash = path.rfind('/', end - 1);
  const std::string holder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  std::string directory;
  // After resolving, every step upward works on an absolute path free of links, so cutting at the
  // last slash gives the real parent.
  if (const int error = fs.resolvePath(holder, &directory)) return error;
  const std::uint32_t user = effectiveUser();
  for (;;) {
    FileInfo info;
    if (const int error = fs.stat(directory, &info)) return error;
    *refusal = trustOfParentDirectory(info, user);
    if (refusal->refused()) {
      refusal->directory = directory;
      return EPERM;
    }
    if (directory == "/") return 0;
    const std::string::size_type cut = directory.rfind('/');
    // "/srv/certs" becomes "/srv", then "/" (cut at 0), whose check ends the walk.
    directory = cut == 0 || cut == std::string::npos ? "/" : directory.substr(0, cut);
  }
}

std::uint32_t effectiveUser() { return static_cast<std::uint32_t>(::geteuid()); }

int openTrustedFile(FileSystem& fs, const std::string& path, TrustKind kind, std::unique_ptr<File>* file,
                    TrustRefusal* refusal) {
  *refusal = TrustRefusal();
  file->reset();
  // Without following a link and without waiting: a pipe, socket or device is refused at once.
  std::unique_ptr<File> opened;
  const int error = fs.open(path, OpenMode::kReadRegular, &opened);
  FileInfo info;
  // ELOOP, EISDIR, EINVAL, ENXIO and ENODEV can come from what the last name is, so lstat looks at
  // the name to find the rule it breaks.
  if (error == ELOOP || error == EINVAL || error == EISDIR || error == ENXIO || error == ENODEV) {
    // What the name is says which rule it breaks; ELOOP from a link earlier in the path stays an error.
    if (fs.stat(path, &info) != 0) return error;
    *refusal = trustOfFile(info, kind, effectiveUser());
    // The name itself passes, for example when ELOOP came from a link earlier in the path: the
    // open error is returned and *refusal stays kTrusted.
    if (!refusal->refused()) return error;
    return EPERM;
  }
  if (error != 0) return error;
  // The file is judged by the descriptor's fstat, so the file judged is the file returned, even if
  // the name is swapped later.
  const int infoError = opened->info(&info);
  if (infoError != 0) return infoError;
  *refusal = trustOfFile(info, kind, effectiveUser());
  if (refusal->refused()) return EPERM;
  // The directories are checked only after the file passes; on a refusal there *refusal names the
  // directory and *file stays empty.
  if (const int above = checkTrustedDirectoriesAbove(fs, path, refusal)) return above;
  *file = std::move(opened);
  return 0;
}

// lstat is used, so a link named as a store directory is refused as kSymbolicLink and not
// followed.
int checkTrustedDirectory(FileSystem& fs, const std::string& path, TrustRefusal* refusal) {
  *refusal = TrustRefusal();
  FileInfo info;
  const int error = fs.stat(path, &info);
  if (error != 0) return error;
  *refusal = trustOfDirectory(info, effectiveUser());
  if (refusal->refused()) return EPERM;
  return checkTrustedDirectoriesAbove(fs, path, refusal);
}

// "/var/x/conf" with process id 42 is staged as "/var/x/.conf.42.<n>.tmp", n being the wall clock
// modulo 1000000007; kCreateNew refuses any name that already exists there.
int replaceFileContent(FileSystem& fs, const std::string& path, const std::string& content) {
  const std::string::size_type slash = path.rfind('/');
  const std::string directory = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  // A hidden name beside the target, unique to this process and moment.
  const std::string staging =
      directory + "." + name + "." + std::to_string(::getpid()) + "." + std::to_string(fs.nowNs() % 1000000007) + ".tmp";
  std::unique_ptr<File> file;
  int error = fs.open(staging, OpenMode::kCreateNew, &file);
  if (error != 0) return error;
  error = file->writeAt(0, content.data(), content.size());
  // The data is flushed before the rename, so after a crash the target holds either the old
  // content or the new.
  if (error == 0) error = file->dataSync();
  // Close is always attempted, but its error is kept only when nothing failed before, so the first
  // error is returned.
  const int closeError = file->close();
  if (error == 0) error = closeError;
  if (error == 0) error = fs.rename(staging, path);
  // After any failure, a failed rename included, the staging name is removed, and an error from
  // that removal is ignored.
  if (error != 0) fs.remove(staging);
  return error;
}

}  // namespace platform
