// The log's levels, as every part of the program writes them. A line is written when its level is
// at most the configured one; 0 configured silences the log, 1 keeps only the banners.
#pragma once

enum LogLevel : int {
  kLogOff = 0,      // configured: nothing is written, not even the banners
  kLogAlways = 1,   // written whenever the log is on: the banners, and what an operator must see
                    // (a journal set aside, an expired certificate that stops a destination's claims)
  kLogError = 2,    // failures
  kLogWarning = 3,  // recoverable problems
  kLogNotice = 4,   // run notices: the outcome of a cycle, the exchange of a transaction
  kLogDetail = 5,   // details of the set-up, of each cycle and of each transaction
  kLogTrace = 6,    // one line on entry to each major operation, and step lines
};
