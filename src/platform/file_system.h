// The operating system's files, directories and clock, as the driver, the logger and the
// configuration reader use them. One interface with a POSIX implementation; tests put a
// fault-injecting wrapper in its place (the same interface, so every caller can be driven into each
// failure without tricks on the process).
//
// Errors are C library error numbers (errno values); 0 is success. Nothing here throws.
// Every open but kReadOwnRegular refuses to follow a symbolic link in the last component of the
// path: a link planted under a name the program writes or reads is never followed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// Files that hold patient data are created readable and writable by owner and group only.
constexpr unsigned kPatientFileMode = 0660;
// A processed request keeps its content for the record, readable by owner and group only.
constexpr unsigned kProcessedRequestMode = 0640;

struct FileInfo {
  enum Type { kMissing, kRegular, kDirectory, kSymlink, kOther };
  Type type = kMissing;
  std::uint64_t size = 0;
  std::int64_t modifiedNs = 0;  // modification time, nanoseconds since the epoch
  unsigned mode = 0;            // permission bits
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint32_t owner = 0;      // user id
  bool sameFileAs(const FileInfo& other) const { return device == other.device && inode == other.inode; }
};

// One open file. Closing happens in the destructor when close() was not called; an error of that
// late close is lost, so writers call close() themselves.
class File {
 public:
  virtual ~File() = default;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  const std::string& path() const { return path_; }

  // Reads the whole file from its start, refusing more than maxBytes (EFBIG).
  virtual int readAll(std::string* content, std::uint64_t maxBytes) = 0;
  // Writes all bytes at offset, or at the end of the file for an append-mode file (one write
  // call per piece, so that appends of several processes interleave whole).
  virtual int writeAt(std::uint64_t offset, const void* data, std::size_t size) = 0;
  virtual int append(const void* data, std::size_t size) = 0;
  // Makes content and metadata durable (fsync), or the content and what reading it needs
  // (fdatasync).
  virtual int sync() = 0;
  virtual int dataSync() = 0;
  // Allocates blocks so that writing up to `bytes` cannot fail for lack of space; the file is
  // at least that long afterwards, the new part reading as zero bytes.
  virtual int reserve(std::uint64_t bytes) = 0;
  virtual int truncate(std::uint64_t size) = 0;
  virtual int info(FileInfo* info) = 0;
  virtual int changeMode(unsigned mode) = 0;
  // An advisory write lock on the whole file, held by this open file (not by the process): it
  // ends when this object closes or the process dies, and other processes see it, also across NFSv4.
  // tryLock gives EWOULDBLOCK (EAGAIN) when another open file holds it; lock waits for it.
  virtual int tryLock() = 0;
  virtual int lock() = 0;
  virtual int unlock() = 0;
  // Whether another process has this file open for writing: 0 no, EBUSY yes. ENOTSUP (or another
  // error) when the file system cannot tell; callers then rely on the modification time.
  virtual int checkNoWriters() = 0;
  virtual int close() = 0;

 protected:
  explicit File(std::string path) : path_(std::move(path)) {}

 private:
  std::string path_;
};

enum class OpenMode {
  kReadRegular,      // an existing regular file, read-only; pipes and devices refused without waiting
  kReadOwnRegular,   // the same through links: for the operator's own files (the configuration)
  kReadWriteRegular, // an existing regular file, read-write
  kCreateNew,        // create; fails with EEXIST when the name exists (also as a link)
  kAppendOrCreate,   // append-only, created when missing
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  virtual int open(const std::string& path, OpenMode mode, std::unique_ptr<File>* file) = 0;
  // Names in `directory` matching the shell pattern (fnmatch, a leading "." matched only
  // explicitly), in the order the file system returns them.
  virtual int listDirectory(const std::string& directory, const std::string& pattern,
                            std::vector<std::string>* names) = 0;
  // What the name itself is (a link is reported as a link, not followed).
  virtual int stat(const std::string& path, FileInfo* info) = 0;
  // What a name leads to, through links: for the operator's own files (the configuration's).
  virtual int statTarget(const std::string& path, FileInfo* info) = 0;
  // Replaces `to` atomically when it exists.
  virtual int rename(const std::string& from, const std::string& to) = 0;
  virtual int remove(const std::string& path) = 0;
  // Creates a directory with mode (less the process's umask); EEXIST when the name exists, also as
  // a link.
  virtual int makeDirectory(const std::string& path, unsigned mode) = 0;
  // Makes the names of a directory (renames into it) durable.
  virtual int syncDirectory(const std::string& directory) = 0;
  // Wall-clock time in nanoseconds since the epoch.
  virtual std::int64_t nowNs() = 0;
  // The absolute path of an existing name with every symbolic link and "." or ".." resolved (as
  // realpath), for walking the directories above a file.
  virtual int resolvePath(const std::string& path, std::string* resolved) = 0;

  // The process's file system.
  static FileSystem& posix();
};

// --- Files that decide trust --------------------------------------------------------------------
// Certificates, keys, trusted authorities and the certificate store decide whom the driver trusts.
// They are trusted only when nobody but root and the driver's own user can change them (the rules of
// OpenSSH's StrictModes): a regular file (a link in the last component is not followed, a pipe or
// device is refused without waiting for it), owned by root or the process's effective user, not
// writable by group or others; a private key also not readable by others (its group may read it).
// A directory of the store: a directory (not a link) with the same owner and write rules.
// Every directory above such a file or directory, up to "/" (links resolved), is owned by root or
// the driver's user and not writable by group or others, unless it is sticky (as /tmp): there only
// the owner of a name may rename or remove it, and the name below it is itself owned by root or the
// driver's user. Otherwise whoever can write a directory above could swap the file for another.

enum class TrustKind {
  kPublic,  // certificates and authorities
  kSecret,  // files holding a private key
};

enum class TrustRule {
  kTrusted,
  kSymbolicLink,
  kNotRegular,
  kNotDirectory,
  kForeignOwner,
  kGroupWritable,
  kOthersWritable,
  kOthersReadable,
};

// Why a file or directory is not trusted; rule kTrusted when it is.
struct TrustRefusal {
  TrustRule rule = TrustRule::kTrusted;
  std::uint32_t owner = 0;  // the file's owner, for kForeignOwner
  // Not empty: the rule is broken by this directory above the file, not by the file itself.
  std::string directory;
  bool refused() const { return rule != TrustRule::kTrusted; }
  // The rule as it ends "<file> ...": "is writable by its group", "is owned by user 12345", "lies in
  // /srv/D, which is writable by its group".
  std::string text() const;
};

// The first rule that a file (kRegular expected) or a store directory described by info breaks,
// for a process whose effective user is user.
TrustRefusal trustOfFile(const FileInfo& info, TrustKind kind, std::uint32_t user);
TrustRefusal trustOfDirectory(const FileInfo& info, std::uint32_t user);
// The same for a directory above a trusted file: a sticky directory may be writable by others.
TrustRefusal trustOfParentDirectory(const FileInfo& info, std::uint32_t user);

// The directories above path (the directory holding it, then each one up to "/", links resolved),
// checked with trustOfParentDirectory. 0 when all pass; EPERM with *refusal naming the rule and the
// directory (refusal->directory); otherwise the C library's error number of the walk.
int checkTrustedDirectoriesAbove(FileSystem& fs, const std::string& path, TrustRefusal* refusal);

// The process's effective user id.
std::uint32_t effectiveUser();

// Opens path for reading as a file that decides trust, checking the rules on the open descriptor and
// on the directories above it (checkTrustedDirectoriesAbove). 0 with *file set; EPERM when a rule refuses it (*refusal names the rule; also for a link or a
// pipe); otherwise the C library's error number (ENOENT...) with *refusal left at kTrusted.
int openTrustedFile(FileSystem& fs, const std::string& path, TrustKind kind, std::unique_ptr<File>* file,
                    TrustRefusal* refusal);

// The same rules for a directory of the certificate store, looked at without following a link, and
// for the directories above it. 0 when trusted, EPERM with *refusal set, or the C library's error number.
int checkTrustedDirectory(FileSystem& fs, const std::string& path, TrustRefusal* refusal);

// Text of the error, as the C library gives it ("No space left on device").
std::string fileErrorText(int error);

// Writes `content` to `path` through a new file beside it that is synced and renamed over the
// name: a planted link or hard link under `path` is replaced, never written through, and a reader
// sees the old or the new content whole.
int replaceFileContent(FileSystem& fs, const std::string& path, const std::string& content);

}  // namespace platform
