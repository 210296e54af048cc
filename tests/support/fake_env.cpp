#include "support/fake_env.h"

#include <unistd.h>

#include "platform/stop_signal.h"

namespace testsupport {

platform::Env& systemEnv() {
  static platform::SystemEnv env;
  return env;
}

std::tm FakeEnv::localTime(std::time_t seconds) {
  std::tm parts{};
  gmtime_r(&seconds, &parts);
  return parts;
}

bool FakeEnv::sleepUnlessStopped(unsigned milliseconds) {
  if (platform::stopSignal() != 0) return true;
  pause(milliseconds);
  return platform::stopSignal() != 0;
}

void FakeEnv::pause(unsigned milliseconds) {
  sleeps_.push_back(milliseconds);
  const std::int64_t ns = static_cast<std::int64_t>(milliseconds) * 1000000LL;
  monotonicNs_ += ns;
  files_.advanceClock(ns);
}

std::unique_ptr<platform::DirectoryWatcher> FakeEnv::makeDirectoryWatcher(const std::string& pattern) {
  return std::make_unique<platform::DirectoryWatcher>(pattern);
}

bool FakeEnv::notifyServiceManager(const std::string& state) {
  serviceReports_.push_back(state);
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
