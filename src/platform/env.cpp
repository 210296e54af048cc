/*
 * SystemEnv is the production Env, in which each method wraps one system call or forwards to a
 * platform helper. Time comes from steady_clock and localtime_r; identity comes from getpid,
 * gettid and gethostname. Failures are reported as false, empty text or an errno value, never as
 * exceptions.
 */
#include "platform/env.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/service_notify.h"
#include "platform/stop_signal.h"

namespace platform {

Env::~Env() = default;

SystemEnv::SystemEnv() : files_(FileSystem::posix()) {}

std::int64_t SystemEnv::monotonicNs() {
  // The steady clock does not follow wall-clock changes, so only differences between two readings
  // mean anything.
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::tm SystemEnv::localTime(std::time_t seconds) {
  std::tm local{};
  // localtime_r fills the caller's struct instead of a shared static one.
  localtime_r(&seconds, &local);
  return local;
}

bool SystemEnv::sleepUnlessStopped(unsigned milliseconds) { return platform::sleepUnlessStopped(milliseconds); }

// Unlike sleepUnlessStopped, this always sleeps the full time, even after a stop.
void SystemEnv::pause(unsigned milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

std::unique_ptr<DirectoryWatcher> SystemEnv::makeDirectoryWatcher(const std::string& pattern) {
  return std::make_unique<InotifyDirectoryWatcher>(pattern);
}

bool SystemEnv::hasServiceManager() { return platform::hasServiceManager(); }

bool SystemEnv::notifyServiceManager(const std::string& state) { return platform::notifyServiceManager(state); }

unsigned long long SystemEnv::watchdogIntervalUsec() { return platform::watchdogIntervalUsec(); }

bool SystemEnv::systemdIsRunning() { return platform::systemdIsRunning(); }

long SystemEnv::processId() { return static_cast<long>(::getpid()); }

// This is the kernel's thread id, not the pthread handle.
long SystemEnv::threadId() { return static_cast<long>(::syscall(SYS_gettid)); }

std::string SystemEnv::hostName() {
  char host[256] = "";
  // The zeroed buffer and the size minus one keep a terminator when the name is cut; on failure
  // the result is empty.
  if (::gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
  return host;
}

std::uint32_t SystemEnv::effectiveUserId() { return effectiveUser(); }

bool SystemEnv::getVariable(const std::string& name, std::string* value) {
  const char* text = std::getenv(name.c_str());
  if (text == nullptr) return false;
  *value = text;
  return true;
}

bool SystemEnv::canRead(const std::string& path) { return ::access(path.c_str(), R_OK) == 0; }

int SystemEnv::makeScratchDirectory(const std::string& prefix, std::string* path) {
  std::vector<char> name(prefix.begin(), prefix.end());
  // mkdtemp needs the name to end in six X characters, which it replaces: "/tmp/drv_" becomes
  // "/tmp/drv_" followed by six generated characters.
  name.insert(name.end(), {'X', 'X', 'X', 'X', 'X', 'X', '\0'});
  // The errno value is the result, and 0 means success.
  if (::mkdtemp(name.data()) == nullptr) return errno;
  *path = name.data();
  return 0;
}

// rmdir removes only an empty directory; otherwise its errno, such as ENOTEMPTY, is returned.
int SystemEnv::removeDirectory(const std::string& path) { return ::rmdir(path.c_str()) == 0 ? 0 : errno; }

}  // namespace platform
