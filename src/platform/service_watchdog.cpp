#include "platform/service_watchdog.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <system_error>

#include "platform/service_notify.h"

namespace platform {

namespace {

// Steady-clock times in microseconds; 0 means never.
std::atomic<long long> gLastHeartbeatUs{0};
std::atomic<long long> gBlockingUntilUs{0};

long long nowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The main thread's thread id is the process id. Asked once per thread: the loop beats several
// times per claim, and two system calls each time cost more than the beat itself.
bool onMainThread() {
  thread_local const bool main = static_cast<pid_t>(syscall(SYS_gettid)) == getpid();
  return main;
}

}  // namespace

void watchdogHeartbeat() {
  if (onMainThread()) gLastHeartbeatUs.store(nowUs());
}

void watchdogExpectBlocking(unsigned long long milliseconds) {
  if (!onMainThread()) return;
  const long long until = nowUs() + static_cast<long long>(milliseconds) * 1000;
  long long current = gBlockingUntilUs.load();
  while (current < until && !gBlockingUntilUs.compare_exchange_weak(current, until)) {
  }
}

bool watchdogLoopAlive(unsigned long long intervalUsec) {
  const long long now = nowUs();
  return now - gLastHeartbeatUs.load() < static_cast<long long>(intervalUsec) || now < gBlockingUntilUs.load();
}

ServiceWatchdog::~ServiceWatchdog() { stop(); }

bool ServiceWatchdog::start(unsigned long long intervalUsec, Sender send) {
  if (intervalUsec == 0 || thread_.joinable()) return true;
  if (!send) send = [](const std::string& state) { notifyServiceManager(state); };
  gLastHeartbeatUs.store(nowUs());
  stopping_ = false;
  // Twice per interval, as the service manager asks: one late wake-up still leaves one ping in time.
  const auto period = std::chrono::microseconds(intervalUsec / 2);
  try {
    thread_ = std::thread([this, intervalUsec, period, send] {
      std::unique_lock<std::mutex> lock(mutex_);
      while (!stopping_) {
        if (watchdogLoopAlive(intervalUsec)) send("WATCHDOG=1");
        wake_.wait_for(lock, period, [this] { return stopping_; });
      }
    });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void ServiceWatchdog::stop() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

}  // namespace platform
