// Console control events: the terminal's signals turned into the stop signal.
//
// The signals are blocked in every thread and taken by one thread that waits for them with sigwait,
// so no code runs in signal context. SIGINT and SIGQUIT (Ctrl+C, Ctrl+\) stop with 1, SIGHUP (the
// terminal went away) with 2, SIGTERM with 6 in console mode. In service mode SIGTERM is the service
// manager's stop request and goes to the handler given instead. SIGPIPE is ignored: a closed
// connection is an error of the write that met it.
#pragma once

#include <functional>
#include <memory>

namespace platform {

class ConsoleSignals {
 public:
  // Blocks the signals in the calling thread (and so in every thread it creates later) and starts
  // the waiting thread. Construct it before any other thread exists.
  ConsoleSignals();
  ~ConsoleSignals();
  ConsoleSignals(const ConsoleSignals&) = delete;
  ConsoleSignals& operator=(const ConsoleSignals&) = delete;

  // Service mode: SIGTERM calls `onServiceStop` on the waiting thread instead of setting 6.
  void setServiceStopHandler(std::function<void()> onServiceStop);

  // The stop signal value for a signal number in console mode, 0 for a signal not handled.
  static int stopValueFor(int signalNumber);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace platform
