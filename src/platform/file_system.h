// Files and directories as the driver's file hand-off needs them. One interface, a POSIX
// implementation, and room for tests to put a faulty file system in its place.
//
// Errors are C library error numbers (errno values); 0 is success.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace platform {

// Files that hold patient data are created readable and writable by owner and group only.
constexpr unsigned kPatientFileMode = 0660;

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Names in `directory` matching the shell pattern `pattern` (fnmatch), in the order the file
  // system returns them. A missing or unreadable directory gives an empty list and its error.
  virtual std::vector<std::string> listDirectory(const std::string& directory, const std::string& pattern,
                                                 int* error);
  // Creates `path` only if it does not exist (O_EXCL), read-write, and attaches a "wb+" stream.
  virtual std::FILE* createNew(const std::string& path, int* error);
  // Opens an existing regular file read-only ("rb"). Anything else (a directory, a named pipe, a
  // device) is refused with EISDIR or EINVAL, without waiting for a pipe's writer.
  virtual std::FILE* openForReading(const std::string& path, int* error);
  // Creates or replaces `path` for writing ("wb").
  virtual std::FILE* createOrReplace(const std::string& path, int* error);
  // Writes all `size` bytes; returns the number written (short on error, with *error set).
  virtual std::size_t write(std::FILE* file, const void* data, std::size_t size, int* error);
  // Flushes the stream and makes its content durable (fsync).
  virtual int sync(std::FILE* file);
  // Makes a directory's entries (a rename into it) durable.
  virtual int syncDirectory(const std::string& directory);
  // Closes the stream; the error of the final flush, if any.
  virtual int close(std::FILE* file);
  virtual int rename(const std::string& from, const std::string& to);
  virtual int remove(const std::string& path);

  // The process's file system.
  static FileSystem& posix();
};

}  // namespace platform
