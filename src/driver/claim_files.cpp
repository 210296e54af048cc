// The claim's files, from their claim to their publication: the temporary response file taken
// exclusively, the request opened once it has settled, the record's space reserved; then the
// request and the record published under their final names, or the claim settled for the next scan.
#include <cerrno>

#include "base/error_text.h"
#include "base/log_levels.h"
#include "base/result_codes.h"
#include "driver/claim_journal.h"
#include "driver/claim_pipeline.h"
#include "driver/destination_scan.h"
#include "platform/stop_signal.h"

namespace {
constexpr unsigned kOpenRetryPauseMs = 250;
constexpr int kOpenAttempts = 4;
}  // namespace

namespace driver {

int ClaimPipeline::openFiles() {
  log(kLogTrace, "CTavrin::openFiles()");
  CSubmissionEntry& entry = this->entry();
  Transaction& transaction = transaction_;
  const std::string& temporaryPath = transaction.temporaryPath();

  int error = transaction.claim();
  if (error != 0) {
    if (error == EEXIST) {
      log(kLogError,
          "Temporary output file " + temporaryPath + " already exists. Are other TAVRIN instances running?");
    } else if (error == EAGAIN) {
      log(kLogDetail, "Temporary output file " + temporaryPath + " was taken over by another instance");
    } else {
      logFailure("Couldn't create temporary output file " + temporaryPath, error);
    }
    entry.resultCode = kResultGeneralError;
    return entry.resultCode;
  }

  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    error = transaction.openRequest();
    if (error == 0 || error == ELOOP || error == EISDIR || error == EINVAL || isLastingOpenError(error)) {
      break;
    }
    log(kLogWarning, "Couldn't open input file " + entry.inputPath + ", trying again");
    services_.env.sleepUnlessStopped(kOpenRetryPauseMs);
  }
  if (error == ELOOP) {
    log(kLogError, "Request file " + entry.inputPath + " is a symbolic link; it is never read");
  } else if (error == EISDIR || error == EINVAL) {
    log(kLogError, "Request file " + entry.inputPath + " is not a regular file; it is ignored");
  } else if (isLastingOpenError(error)) {
    // Permissions do not mend themselves: said once, and the request is left alone until they change.
    services_.scan.unopenable(entry.inputPath, "Couldn't open input file " + entry.inputPath + ": " +
                                           platform::fileErrorText(error) + "; it is left alone until that changes");
  } else if (error != 0) {
    logFailure("Couldn't open input file " + entry.inputPath + ". Is KORVID monitoring this directory?", error);
  }
  if (error != 0) {
    // Nothing was sent: drop the claim so that the request is tried again in the next cycle.
    entry.resultCode = kResultErrorReadingInput;
    transaction.release();
    return entry.resultCode;
  }

  // A request its writer was seen to close needs no settling time; one seen by polling only does.
  const std::int64_t settleNs = services_.scan.closedByWriter(entry.inputPath) ? 0 : kRequestSettleNs;
  if (transaction.checkRequestSettled(services_.files().nowNs(), settleNs) == EBUSY) {
    log(kLogDetail, "Request file " + entry.inputPath + " is still being written; left for the next cycle");
    entry.resultCode = kResultErrorReadingInput;
    transaction.release();
    return entry.resultCode;
  }
  // The record's space is taken before anything is sent: a full disk holds the request back
  // instead of losing the insurer's answer.
  if ((error = transaction.reserveRecordSpace()) != 0) {
    if (services_.scan.firstWaitForSpace(entry.inputPath)) {
      log(kLogError, "Couldn't reserve space for the response record in " + temporaryPath + ": " +
                         platform::fileErrorText(error) + "; the request waits for the next cycle");
    }
    entry.resultCode = kResultGeneralError;
    transaction.release();
    return entry.resultCode;
  }
  services_.journal.taken(entry);
  services_.scan.spaceReturned();
  return entry.resultCode;
}

void ClaimPipeline::closeFiles() {
  log(kLogTrace, "CTavrin::closeFiles()");
  CSubmissionEntry& entry = this->entry();
  Transaction& transaction = transaction_;
  if (!transaction.recordComplete()) {
    // A record that is not complete on disk is never published. A request that never went out is
    // released; one that may have is answered by the next scan with the unknown-outcome result.
    log(kLogError, "Response record for " + entry.inputPath + " is incomplete; " +
                       (transaction.mayHaveBeenSent()
                            ? "the next cycle answers it from " + transaction.temporaryPath()
                            : std::string("the request is processed again")));
    if (!transaction.mayHaveBeenSent()) services_.journal.released(entry);  // otherwise the next scan settles the row
    transaction.closeFiles();
    return;
  }
  std::string processedPath;
  int error = transaction.publishRequest(&processedPath);
  if (error != 0) {
    logFailure("Couldn't rename input file " + entry.inputPath + " to " + transaction.processedPath(), error);
    if (processedPath != transaction.processedPath()) {
      log(kLogWarning, "Input file " + entry.inputPath + " was moved to " + processedPath + " instead");
    } else if (error != ENOENT) {
      services_.scan.rememberAnsweredInPlace(directory_, entry.extension, transaction.requestInfo());
      log(kLogError, "Input file " + entry.inputPath + " stays in place; it was answered and is not sent again");
    }
  }
  // Renamed while still locked, so that no other instance takes the record for a dead claim.
  if ((error = transaction.publishResponse()) != 0) {
    logFailure("Couldn't rename output file " + transaction.temporaryPath() + " to " + entry.outputPath, error);
  }
  services_.journal.finished(entry, error == 0, isCDAnet());
  if ((error = transaction.closeTemporary()) != 0) {
    log(kLogError, "Error " + std::to_string(error) + " closing temporary output file " + transaction.temporaryPath());
  }
  // The record was durable before its rename; the renames themselves are made durable once per
  // directory at the end of the cycle (a rename lost to a power cut leaves the complete record
  // under its temporary name, which the next scan publishes).
  services_.scan.renamedIn(directory_);
}

}  // namespace driver
