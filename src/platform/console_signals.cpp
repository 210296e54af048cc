#include "platform/console_signals.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "platform/stop_signal.h"

namespace platform {

struct ConsoleSignals::State {
  sigset_t set;
  std::thread waiter;
  std::atomic<bool> closing{false};
  std::mutex handlerMutex;
  std::function<void()> onServiceStop;
};

int ConsoleSignals::stopValueFor(int signalNumber) {
  switch (signalNumber) {
    case SIGINT:
    case SIGQUIT:
      return 1;
    case SIGHUP:
      return 2;
    case SIGTERM:
      return 6;
    default:
      return 0;
  }
}

ConsoleSignals::ConsoleSignals() : state_(std::make_unique<State>()) {
  sigemptyset(&state_->set);
  sigaddset(&state_->set, SIGINT);
  sigaddset(&state_->set, SIGQUIT);
  sigaddset(&state_->set, SIGHUP);
  sigaddset(&state_->set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &state_->set, nullptr);
  // A peer that closes its end must show up as a write error, not end the process.
  signal(SIGPIPE, SIG_IGN);
  State* state = state_.get();
  state_->waiter = std::thread([state] {
    for (;;) {
      int signalNumber = 0;
      if (sigwait(&state->set, &signalNumber) != 0) continue;
      if (state->closing.load()) return;
      if (signalNumber == SIGTERM) {
        std::function<void()> handler;
        {
          std::lock_guard<std::mutex> lock(state->handlerMutex);
          handler = state->onServiceStop;
        }
        if (handler) {
          handler();
          continue;
        }
      }
      setStopSignal(stopValueFor(signalNumber));
    }
  });
}

ConsoleSignals::~ConsoleSignals() {
  // Wake the waiter with one of its own signals, aimed at its thread only, after marking the
  // wake-up as ours so it is not taken for a console event.
  state_->closing.store(true);
  pthread_kill(state_->waiter.native_handle(), SIGHUP);
  state_->waiter.join();
  // The signals stay blocked: a second Ctrl+C during clean-up must not cut the closing banner.
}

void ConsoleSignals::setServiceStopHandler(std::function<void()> onServiceStop) {
  std::lock_guard<std::mutex> lock(state_->handlerMutex);
  state_->onServiceStop = std::move(onServiceStop);
}

}  // namespace platform
