#include "platform/stop_signal.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/service_watchdog.h"

namespace platform {

namespace {
std::atomic<int> gStopSignal{0};
std::mutex gMutex;
std::condition_variable gWake;
}  // namespace

int stopSignal() { return gStopSignal.load(std::memory_order_relaxed); }

void setStopSignal(int n) {
  {
    std::lock_guard<std::mutex> lock(gMutex);
    gStopSignal.store(n, std::memory_order_relaxed);
  }
  gWake.notify_all();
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
