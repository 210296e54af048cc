// The program's one view of the operating system: its files, the wall and monotonic clocks, local
// time, stop-aware sleeping, the directory watcher, the service manager's side channel and the few
// facts about the process the driver records. main makes one SystemEnv and hands it down, and the
// layers above reach the system through it, so that a test can put a fake environment in its place
// (fixed clocks, a sleep that only moves the fake clock, a fault-injecting file system). Not
// through it: what the libraries do themselves (gSOAP's and OpenSSL's sockets, libcurl's downloads,
// SQLite's journal file), output to the standard streams, and the few calls that
// scripts/count-os-calls.sh still finds above this layer. (The CDAnet date rules of a program that
// installs no date source, a tool, read a SystemEnv of their own.)
//
// Errors are values: 0 or a C library error number. Nothing here throws. An Env is used from the
// main thread; the service-manager calls and the clocks also from the service threads.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>

#include "platform/directory_watcher.h"
#include "platform/file_system.h"

namespace platform {

class Env {
 public:
  virtual ~Env();

  // The file system the program's own files go through (the libraries open theirs themselves).
  virtual FileSystem& files() = 0;

  // Wall-clock time, nanoseconds since the epoch. It is the file system's clock (file times are
  // compared with it), so there is one wall clock to move in a test.
  std::int64_t wallNs() { return files().nowNs(); }
  // Time that never goes back, nanoseconds from an arbitrary start: every deadline and duration.
  virtual std::int64_t monotonicNs() = 0;
  // The local calendar time of a wall-clock second.
  virtual std::tm localTime(std::time_t seconds) = 0;
  // Pauses up to `milliseconds`; true, early, when the stop signal is or becomes set (see
  // stop_signal.h).
  virtual bool sleepUnlessStopped(unsigned milliseconds) = 0;
  // Pauses `milliseconds` whatever the stop signal says.
  virtual void pause(unsigned milliseconds) = 0;

  // A watcher of directories for names matching the shell pattern (see directory_watcher.h).
  virtual std::unique_ptr<DirectoryWatcher> makeDirectoryWatcher(const std::string& pattern) = 0;

  // The service manager (see service_notify.h).
  virtual bool hasServiceManager() = 0;
  virtual bool notifyServiceManager(const std::string& state) = 0;
  virtual unsigned long long watchdogIntervalUsec() = 0;
  virtual bool systemdIsRunning() = 0;

  // The process.
  virtual long processId() = 0;
  // The calling thread's id, as the system numbers threads.
  virtual long threadId() = 0;
  // This machine's name; empty when it cannot be had.
  virtual std::string hostName() = 0;
  virtual std::uint32_t effectiveUserId() = 0;
  // The environment variable `name`; false when it is not set.
  virtual bool getVariable(const std::string& name, std::string* value) = 0;
  // Whether this process may read `path` (through links).
  virtual bool canRead(const std::string& path) = 0;
  // Makes a new private directory named `prefix` followed by six unique characters; 0 with *path
  // set, or the error number.
  virtual int makeScratchDirectory(const std::string& prefix, std::string* path) = 0;
  // Removes an empty directory; 0 or the error number.
  virtual int removeDirectory(const std::string& path) = 0;
};

// The process's own environment: the POSIX file system and the system's clocks and calls.
class SystemEnv : public Env {
 public:
  SystemEnv();
  FileSystem& files() override { return files_; }
  std::int64_t monotonicNs() override;
  std::tm localTime(std::time_t seconds) override;
  bool sleepUnlessStopped(unsigned milliseconds) override;
  void pause(unsigned milliseconds) override;
  std::unique_ptr<DirectoryWatcher> makeDirectoryWatcher(const std::string& pattern) override;
  bool hasServiceManager() override;
  bool notifyServiceManager(const std::string& state) override;
  unsigned long long watchdogIntervalUsec() override;
  bool systemdIsRunning() override;
  long processId() override;
  long threadId() override;
  std::string hostName() override;
  std::uint32_t effectiveUserId() override;
  bool getVariable(const std::string& name, std::string* value) override;
  bool canRead(const std::string& path) override;
  int makeScratchDirectory(const std::string& prefix, std::string* path) override;
  int removeDirectory(const std::string& path) override;

 private:
  FileSystem& files_;
};

}  // namespace platform
