/*
 * Keeps the stop signal in one atomic and tells two kinds of waiter when it changes:
 * sleepUnlessStopped wakes through the condition variable, and descriptor waits through an eventfd
 * whose counter stays non-zero while the signal does. The store happens under the mutex so that a
 * sleeper cannot check the value and then start waiting just after it changed.
 */
#include "platform/stop_signal.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <mutex>

#include "platform/service_watchdog.h"

namespace platform {

namespace {
std::atomic<int> gStopSignal{0};
std::mutex gMutex;
std::condition_variable gWake;

int wakeFd() {
  // Made once, on first use; -1 when eventfd fails, and every caller sees that same value.
  static const int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  return fd;
}
}  // namespace

int stopWakeFd() { return wakeFd(); }

int stopSignal() { return gStopSignal.load(std::memory_order_relaxed); }

void setStopSignal(int n) {
  {
    std::lock_guard<std::mutex> lock(gMutex);
    gStopSignal.store(n, std::memory_order_relaxed);
  }
  gWake.notify_all();
  if (wakeFd() >= 0) {
    std::uint64_t value = 1;
    // Reading an eventfd takes its whole count and leaves it at 0, so a reset clears every earlier
    // write at once.
    if (n != 0) {
      (void)!::write(wakeFd(), &value, sizeof value);
    } else {
      (void)!::read(wakeFd(), &value, sizeof value);  // run again: no longer readable
    }
  }
}

bool sleepUnlessStopped(unsigned milliseconds) {
  // A stop-aware pause is progress, and bounded: the service watchdog keeps pinging through it.
  watchdogHeartbeat();
  watchdogExpectBlocking(milliseconds);
  bool stopped;
  {
    std::unique_lock<std::mutex> lock(gMutex);
    stopped = gWake.wait_for(lock, std::chrono::milliseconds(milliseconds),
                             [] { return gStopSignal.load(std::memory_order_relaxed) != 0; });
  }
  watchdogHeartbeat();
  return stopped;
}

}  // namespace platform
