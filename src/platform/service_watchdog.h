// The service watchdog: proof of life for a service manager that restarts a hung service.
//
// The main thread runs the loop and marks its progress with watchdogHeartbeat() (once per cycle, and
// in every stop-aware wait). Before a step that may block for a known, bounded time (a network call
// with its time-outs) it announces the bound with watchdogExpectBlocking(). A ServiceWatchdog thread
// sends WATCHDOG=1 twice per interval while the loop is alive: its last heartbeat is younger than
// the interval, or an announced bound has not run out yet. A loop stuck anywhere else, or longer
// than it announced, stops the pings, and the manager restarts the service.
//
// Heartbeats and bounds count only on the process's main thread, where the loop runs: other threads
// that wait (the signal and service threads) cannot make a hung loop look alive.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace platform {

// The main thread is making progress now.
void watchdogHeartbeat();

// The main thread may block for up to `milliseconds` from now without a heartbeat. A later call
// never shortens a bound already given.
void watchdogExpectBlocking(unsigned long long milliseconds);

// Whether the loop counts as alive at this moment for an interval of `intervalUsec`.
bool watchdogLoopAlive(unsigned long long intervalUsec);

class ServiceWatchdog {
 public:
  // Sends each ping through `send` ("WATCHDOG=1"); the service manager by default.
  using Sender = std::function<void(const std::string&)>;

  ServiceWatchdog() = default;
  ~ServiceWatchdog();  // stops the thread
  ServiceWatchdog(const ServiceWatchdog&) = delete;
  ServiceWatchdog& operator=(const ServiceWatchdog&) = delete;

  // Starts pinging for an interval of `intervalUsec`; the loop counts as alive from now. Does
  // nothing for an interval of 0 or when already started. False when the thread cannot start.
  bool start(unsigned long long intervalUsec, Sender send = Sender());
  // Stops pinging; returns once the thread has ended.
  void stop();
  bool running() const { return thread_.joinable(); }

 private:
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
};

}  // namespace platform
