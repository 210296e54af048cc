// Claims left behind by a process that no longer runs: a temporary response file that nobody holds
// locked. Read back by its content (claim_record.h) and settled so that no request stays held back,
// no answer is lost and no request that may have reached the insurer is sent again.
#pragma once

#include <string>

#include "base/result_codes.h"
#include "driver/claim_record.h"
#include "driver/handoff_names.h"
#include "platform/file_system.h"

namespace driver {

struct Recovery {
  enum Action {
    kLive,       // another process holds the claim: nothing done
    kReleased,   // nothing was sent: the claim is removed, the request is processed again
    kPublished,  // a complete record was published
    kAnswered,   // the outcome is unknown: answered with kUnknownOutcomeResult and published
    kFailed,     // the file could not be read, written or renamed (error): tried again next cycle
    kIgnored,    // not a regular file: left alone
  };
  Action action = kLive;
  int error = 0;
  std::string step;  // what failed, for the log
  std::string processedPath;
  // Of a published record: its office sequence number and result code (-1 when unreadable).
  std::string officeSequence;
  int resultCode = -1;
};

// The result given to a request whose exchange was cut by a crash: it may have reached the insurer
// and its answer is lost, as when an answer never came in time.
constexpr int kUnknownOutcomeResult = kResultServerTimeout;

// Settles the temporary response file of `extension` in `directory` when no live process holds it.
Recovery recoverClaim(platform::FileSystem& fs, const std::string& directory, const HandoffNames& names,
                      const std::string& extension);

}  // namespace driver
