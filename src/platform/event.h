// Auto-reset events: the meeting points of the main, dispatcher and service threads.
#pragma once

#include <condition_variable>
#include <mutex>

namespace platform {

class Event {
 public:
  // Sets the event; one waiter takes it and resets it.
  void set();

  // Waits up to `milliseconds` for any of `count` events; returns the index of the event taken, or
  // -1 on timeout. Events are taken in index order when several are set.
  static int waitAny(Event* const* events, int count, unsigned milliseconds);

  // Waits without limit for this event.
  void wait();

 private:
  bool signalled_ = false;

  // One lock and one condition for all events: waits span several events, and these events are
  // set a handful of times in the life of the process.
  static std::mutex& mutex();
  static std::condition_variable& changed();
};

}  // namespace platform
