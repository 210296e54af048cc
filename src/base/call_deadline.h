// The deadline of a call: a point on the monotonic clock, a full time-out after its start, so that a
// step of the wall clock during the call does not turn a time-out into a disconnect or back.
#pragma once

#include <chrono>

class CallDeadline {
 public:
  using Clock = std::chrono::steady_clock;
  CallDeadline(Clock::time_point start, Clock::duration timeout) : at_(start + timeout) {}
  CallDeadline(Clock::time_point start, int timeoutSeconds)
      : CallDeadline(start, std::chrono::seconds(timeoutSeconds)) {}

  bool passed(Clock::time_point now) const { return now >= at_; }
  // The time left at now; zero or less once passed.
  Clock::duration left(Clock::time_point now) const { return at_ - now; }

 private:
  Clock::time_point at_;
};
