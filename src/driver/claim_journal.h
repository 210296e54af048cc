// The driver's side of the transaction journal, when JournalFile is set: what each stage of a claim
// tells it. The claim's row is written when its request is about to go out and completed when its
// record is published (or when a claim refused before sending ends). A journal that cannot be
// written is logged and the claim goes on: the journal is an account kept beside the hand-off, and
// nothing here changes what the practice software receives.
//
// Used on the loop thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "driver/settings.h"
#include "driver/submission_entry.h"

namespace journal {
class Journal;
}
namespace platform {
class Env;
class FileSystem;
}

namespace driver {

struct Recovery;

class ClaimJournal {
 public:
  using Reporter = std::function<void(int level, const std::string& text)>;

  // Opens the journal the settings name, if any; env is not owned and outlives this object. The
  // rows name their writer by env's process id and host name.
  ClaimJournal(platform::Env& env, const MainSettings& main, Reporter reporter);
  ~ClaimJournal();
  ClaimJournal(const ClaimJournal&) = delete;
  ClaimJournal& operator=(const ClaimJournal&) = delete;

  bool isOpen() const { return journal_ != nullptr; }

  // The claim is taken (its files are open); its row is written only when it is sent.
  void taken(CSubmissionEntry& entry);
  // The request is about to go out; `cdanet`: its payload holds a CDAnet message.
  void sending(CSubmissionEntry& entry, bool cdanet);
  void finished(CSubmissionEntry& entry, bool published, bool cdanet);
  // A claim given back after its record could not be written (nothing was sent).
  void released(const CSubmissionEntry& entry);
  // What the recovery of a dead claim did; requestFile: the request's path.
  void recovered(const std::string& destination, const std::string& extension, const std::string& requestFile,
                 const Recovery& recovery);

  // Drops rows older than the settings keep (at most once a day).
  void prune();
  // Claims whose outcome is unknown and not reconciled; negative without a journal.
  std::int64_t unreconciledUnknown();

 private:
  platform::FileSystem& fs_;  // env's
  const MainSettings& main_;
  std::unique_ptr<journal::Journal> journal_;  // null without a journal
};

}  // namespace driver
