// A file system that passes every call to the process's real one, except the calls a test marks to
// fail: an operation, optionally only on paths containing a text, from its n-th call on, with an
// error number. Tests drive each failure path of a caller through the interface it really uses.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace testsupport {

enum class FsOp {
  kOpen, kList, kStat, kRename, kRemove, kSyncDirectory, kMakeDirectory, kResolve,  // file system calls
  kRead, kWrite, kSync, kReserve, kTruncate, kLock, kClose,  // calls on an open file
};

class FaultFileSystem : public platform::FileSystem {
 public:
  explicit FaultFileSystem(platform::FileSystem& real = platform::FileSystem::posix()) : real_(real) {}

  // Calls of `op` on a path containing `pathPart` (any path when empty) fail with `error`, starting
  // with the `fromCall`-th matching call (1 = the first), for `times` calls (0 = for ever).
  void fail(FsOp op, int error, const std::string& pathPart = "", int fromCall = 1, int times = 0);
  void clear();
  // How many calls of `op` on a path containing `pathPart` were seen (failed or not).
  int calls(FsOp op, const std::string& pathPart = "") const;

  int open(const std::string& path, platform::OpenMode mode, std::unique_ptr<platform::File>* file) override;
  int listDirectory(const std::string& directory, const std::string& pattern,
                    std::vector<std::string>* names) override;
  int stat(const std::string& path, platform::FileInfo* info) override;
  int statTarget(const std::string& path, platform::FileInfo* info) override;
  int rename(const std::string& from, const std::string& to) override;
  int remove(const std::string& path) override;
  int syncDirectory(const std::string& directory) override;
  int makeDirectory(const std::string& path, unsigned mode) override;
  int resolvePath(const std::string& path, std::string* resolved) override;
  std::int64_t nowNs() override { return real_.nowNs() + clockOffsetNs_; }
  // Moves this file system's clock.
  void advanceClock(std::int64_t ns) { clockOffsetNs_ += ns; }

  // Counts the call and returns the error it must fail with, 0 to pass it on. Used by the files.
  int check(FsOp op, const std::string& path);

 private:
  struct Rule {
    FsOp op;
    int error;
    std::string pathPart;
    int fromCall;
    int times;
    int seen;
  };
  struct Call {
    FsOp op;
    std::string path;
  };
  platform::FileSystem& real_;
  mutable std::mutex mutex_;
  std::vector<Rule> rules_;
  std::vector<Call> calls_;
  std::int64_t clockOffsetNs_ = 0;
};

}  // namespace testsupport
