/*
 * Every Event shares one mutex and condition variable, built on first use; set marks its flag
 * under that lock and wakes all waiters, and each waiter clears the flag it takes, so a set
 * releases one waiter only.
 */
#include "platform/event.h"

#include <chrono>

namespace platform {

std::mutex& Event::mutex() {
  static std::mutex m;
  return m;
}

std::condition_variable& Event::changed() {
  static std::condition_variable c;
  return c;
}

void Event::set() {
  {
    std::lock_guard<std::mutex> lock(mutex());
    signalled_ = true;
  }
  changed().notify_all();
}

int Event::waitAny(Event* const* events, int count, unsigned milliseconds) {
  std::unique_lock<std::mutex> lock(mutex());
  int taken = -1;
  auto anySet = [&] {
    for (int i = 0; i < count; ++i) {
      if (events[i]->signalled_) {
        events[i]->signalled_ = false;
        taken = i;
        return true;
      }
    }
    return false;
  };
  // The predicate also runs before any waiting, so an event set earlier is taken at once.
  changed().wait_for(lock, std::chrono::milliseconds(milliseconds), anySet);
  return taken;
}

void Event::wait() {
  std::unique_lock<std::mutex> lock(mutex());
  changed().wait(lock, [this] { return signalled_; });
  signalled_ = false;
}

}  // namespace platform
