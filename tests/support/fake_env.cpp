/*
 * Gives tests an environment whose sleeps cost no real time. Each pause is recorded and moves both
 * the monotonic counter and the fault file system's wall clock. Local time is taken as UTC.
 * Process facts and variables come from fields the test sets. Directory watchers made here read
 * and consume a set of closed paths held in a shared state object, filtered by a glob on the file
 * name, and their waits fall through to the same clock-moving sleep. Scratch directories are made
 * and removed on the real system.
 */
#include "support/fake_env.h"

#include <fnmatch.h>

#include <unistd.h>

#include "platform/stop_signal.h"

namespace testsupport {

// A function-local static, so every caller in the test program shares one instance, built on the
// first call.
platform::Env& systemEnv() {
  static platform::SystemEnv env;
  return env;
}

std::tm FakeEnv::localTime(std::time_t seconds) {
  std::tm parts{};
  // gmtime_r rather than localtime_r, so the result never depends on the machine's time zone.
  gmtime_r(&seconds, &parts);
  return parts;
}

bool FakeEnv::sleepUnlessStopped(unsigned milliseconds) {
  // When the stop signal is already set, no pause is recorded and neither clock moves.
  if (platform::stopSignal() != 0) return true;
  pause(milliseconds);
  return platform::stopSignal() != 0;
}

void FakeEnv::pause(unsigned milliseconds) {
  sleeps_.push_back(milliseconds);
  // Widened before multiplying so large counts cannot overflow; 1500 ms adds 1 500 000 000 ns to
  // each clock.
  const std::int64_t ns = static_cast<std::int64_t>(milliseconds) * 1000000LL;
  monotonicNs_ += ns;
  files_.advanceClock(ns);
}

// A watcher without inotify: it reports what the test says was closed after writing (names that
// match its pattern), and its waits move the fake clocks as the environment's sleeps do.
class FakeDirectoryWatcher : public platform::DirectoryWatcher {
 public:
  FakeDirectoryWatcher(FakeEnv& env, std::string pattern) : env_(env), pattern_(std::move(pattern)) {}
  bool watch(const std::string& directory) override {
    env_.watcherState_->watched.push_back(directory);
    platform::FileInfo info;
    // The directory is recorded even when stat fails; stat goes through the fault file system, so
    // it counts as a kStat call and a rule can fail it.
    return env_.files().stat(directory, &info) == 0;
  }
  bool wait(unsigned milliseconds) override {
    // A matching pending path returns true at once, without sleeping or moving the clocks;
    // otherwise true means only that the stop signal came.
    if (!pending().empty()) return true;
    return env_.sleepUnlessStopped(milliseconds);
  }
  std::set<std::string> takeCompleted() override {
    std::set<std::string> taken = pending();
    // Only paths matching this watcher's pattern are erased; other paths stay for other watchers.
    for (const std::string& path : taken) env_.watcherState_->completed.erase(path);
    return taken;
  }

 private:
  std::set<std::string> pending() const {
    std::set<std::string> matching;
    for (const std::string& path : env_.watcherState_->completed) {
      // With no slash, rfind gives npos and npos + 1 wraps to 0, so the whole path is matched
      // against the pattern.
      const std::string name = path.substr(path.rfind('/') + 1);
      if (fnmatch(pattern_.c_str(), name.c_str(), 0) == 0) matching.insert(path);
    }
    return matching;
  }

  FakeEnv& env_;
  std::string pattern_;
};

std::unique_ptr<platform::DirectoryWatcher> FakeEnv::makeDirectoryWatcher(const std::string& pattern) {
  return std::make_unique<FakeDirectoryWatcher>(*this, pattern);
}

bool FakeEnv::notifyServiceManager(const std::string& state) {
  serviceReports_.push_back(state);
  // The report is recorded, but the call always returns false.
  return false;
}

bool FakeEnv::getVariable(const std::string& name, std::string* value) {
  const auto found = variables.find(name);
  if (found == variables.end()) return false;
  *value = found->second;
  return true;
}

bool FakeEnv::canRead(const std::string& path) { return ::access(path.c_str(), R_OK) == 0; }

int FakeEnv::makeScratchDirectory(const std::string& prefix, std::string* path) {
  return systemEnv().makeScratchDirectory(prefix, path);
}

int FakeEnv::removeDirectory(const std::string& path) { return systemEnv().removeDirectory(path); }

}  // namespace testsupport
