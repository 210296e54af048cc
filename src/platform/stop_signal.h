// The process-wide stop signal and the waits that end early when it is set.
//
// 0 means run. Non-zero means stop: 1 interrupt (Ctrl+C, Ctrl+\), 2 terminal gone or service stop,
// 6 system shutdown. Any thread may set it; the main loop polls it and sleeps through
// sleepUnlessStopped, so a pause never delays a stop.
#pragma once

namespace platform {

int stopSignal();

// Stores `n` and wakes every sleeper.
void setStopSignal(int n);

// A descriptor that becomes readable once the stop signal is set, for waits on descriptors (poll);
// -1 when none could be made.
int stopWakeFd();

// Sleeps up to `milliseconds`; returns early, true, when the stop signal is or becomes non-zero.
// On the main thread the pause counts as a heartbeat of the service watchdog.
bool sleepUnlessStopped(unsigned milliseconds);

}  // namespace platform
