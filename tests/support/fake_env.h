// Environments for tests: the process's own (one for the whole test program), and a fake one whose
// clocks stand still until the test or a sleep moves them, whose files go through a FaultFileSystem,
// and whose process facts are fixed, so that a test can drive what the system would decide.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/env.h"
#include "support/fault_file_system.h"

namespace testsupport {

// The process's own environment, for tests that want the real system.
platform::Env& systemEnv();

class FakeEnv : public platform::Env {
 public:
  // The wall clock starts at the real time (files made by the test compare with it), the monotonic
  // clock at kMonotonicStartNs.
  static constexpr std::int64_t kMonotonicStartNs = 1000000000LL;

  FakeEnv() = default;

  FaultFileSystem& faults() { return files_; }
  void advanceWall(std::int64_t ns) { files_.advanceClock(ns); }
  void advanceMonotonic(std::int64_t ns) { monotonicNs_ += ns; }
  // The pauses asked for, in milliseconds, stop-aware or not.
  const std::vector<unsigned>& sleeps() const { return sleeps_; }
  const std::vector<std::string>& serviceReports() const { return serviceReports_; }
  // What the watchers this environment made are told: a path ("directory/name") its writer closed,
  // as inotify would report it; and the directories they were asked to watch, in order.
  void closeAfterWrite(const std::string& path) { watcherState_->completed.insert(path); }
  const std::vector<std::string>& watchedDirectories() const { return watcherState_->watched; }

  long pid = 4242;
  std::string host = "fakehost";
  std::uint32_t user = platform::effectiveUser();
  std::map<std::string, std::string> variables;
  bool serviceManager = false;  // as if systemd had started the process

  platform::FileSystem& files() override { return files_; }
  std::int64_t monotonicNs() override { return monotonicNs_; }
  // Local time is UTC here: the same calendar on every machine.
  std::tm localTime(std::time_t seconds) override;
  // Sleeping moves both clocks instead of waiting.
  bool sleepUnlessStopped(unsigned milliseconds) override;
  void pause(unsigned milliseconds) override;
  std::unique_ptr<platform::DirectoryWatcher> makeDirectoryWatcher(const std::string& pattern) override;
  bool hasServiceManager() override { return serviceManager; }
  bool notifyServiceManager(const std::string& state) override;
  unsigned long long watchdogIntervalUsec() override { return 0; }
  bool systemdIsRunning() override { return false; }
  long processId() override { return pid; }
  long threadId() override { return pid; }
  std::string hostName() override { return host; }
  std::uint32_t effectiveUserId() override { return user; }
  bool getVariable(const std::string& name, std::string* value) override;
  bool canRead(const std::string& path) override;
  int makeScratchDirectory(const std::string& prefix, std::string* path) override;
  int removeDirectory(const std::string& path) override;

 private:
  FaultFileSystem files_;
  std::int64_t monotonicNs_ = kMonotonicStartNs;
  std::vector<unsigned> sleeps_;
  std::vector<std::string> serviceReports_;
  // Shared with the watchers, which may outlive a test's use of them.
  struct WatcherState {
    std::set<std::string> completed;
    std::vector<std::string> watched;
  };
  std::shared_ptr<WatcherState> watcherState_ = std::make_shared<WatcherState>();
  friend class FakeDirectoryWatcher;
};

}  // namespace testsupport
