// The log's levels, as every part of the program writes them. A line is written when its level is
// at most the configured one; 0 configured silences the log, 1 keeps only the banners.
#pragma once

enum LogLevel : int {
  kLogAlert = 1,    // what stops every claim of a destination: an expired certificate
  kLogError = 2,    // failures
  kLogWarning = 3,  // recoverable problems
  kLogNotice = 4,   // run notices: the outcome of a cycle, the exchange of a transaction
  kLogDetail = 5,   // details of the set-up, of each cycle and of each transaction
  kLogTrace = 6,    // one line on entry to each major operation, and step lines
};
