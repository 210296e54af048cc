// The run loop and the file hand-off with the practice software: listing, claiming, publishing,
// and settling the claims that a process which died left behind.
#include <cerrno>
#include <cstdio>
#include <new>

#include "base/error_text.h"
#include "base/log_levels.h"
#include "base/result_codes.h"
#include "driver/claim_recovery.h"
#include "driver/destination_scan.h"
#include "driver/tavrin.h"
#include "driver/transaction.h"
#include "journal/journal.h"
#include "platform/directory_watcher.h"
#include "platform/stop_signal.h"
#include "util/path.h"

namespace {
constexpr unsigned kOpenRetryPauseMs = 250;
constexpr int kOpenAttempts = 4;
constexpr std::int64_t kExpiryCheckIntervalNs = 86400LL * 1000000000LL;  // once a day
}  // namespace

std::string CTavrin::directoryOf(const std::string& destination) const {
  return main_.rootDirectory + "/" + destination;
}

std::string CTavrin::destinationPath(const CSubmissionEntry& entry, const std::string& fileName) const {
  return directoryOf(entry.destination) + "/" + fileName;
}

void CTavrin::logFailure(const std::string& text, int error) {
  log(kLogError, text);
  if (error != 0) log(kLogError, getSoapErrorText(static_cast<unsigned long>(error), "", true));
}

int CTavrin::run() {
  log(kLogTrace, "CTavrin::run()");
  for (const std::string& warning : settingWarnings_) log(kLogWarning, warning);
  initSoap();
  openJournal();
  scan_ = std::make_unique<driver::DestinationScan>(*fs_, *names_, main_.rootDirectory,
                                                    [this](int level, const std::string& text) { log(level, text); });
  watcher_ = std::make_unique<platform::DirectoryWatcher>(names_->requestPattern());
  if (!main_.metricsFile.empty()) {
    metricsPath_ = util::joinPath(main_.metricsFile, main_.rootDirectory);
    metrics_ = std::make_unique<driver::Metrics>(static_cast<std::time_t>(fs_->nowNs() / 1000000000LL));
  }
  bool stop = false;
  while (!stop) {
    stop = !runCycle();
    // The pause ends early when a request is closed by its writer or moved in.
    for (int second = 0; second < main_.sleepSeconds && !isStopRequested(); ++second) {
      if (watcher_->wait(1000)) break;
    }
  }
  return 0;
}

bool CTavrin::runCycle() {
  bool stop = isStopRequested();
  scan_->beginCycle();
  const std::int64_t nowNs = fs_->nowNs();
  if (nowNs >= nextExpiryCheckNs_) {
    std::vector<driver::WatchedCertificate> inUse =
        logCertificateExpiry(static_cast<std::time_t>(nowNs / 1000000000LL));
    if (metrics_) metrics_->certificates(std::move(inUse));
    nextExpiryCheckNs_ = nowNs + kExpiryCheckIntervalNs;
  }
  std::set<std::string> closedByWriter;
  if (watcher_) {
    // Watched before the listing, so that a request arriving after it wakes the next pause.
    for (const std::string& destination : destinations_) watcher_->watch(directoryOf(destination));
    closedByWriter = watcher_->takeCompleted();
  }
  if (journal_) journal_->prune(fs_->nowNs() / 1000000);
  for (const std::string& destination : destinations_) recoverClaims(destination);
  scan_->list(destinations_, std::move(closedByWriter), &inputs_);
  inputsFound_ = static_cast<int>(inputs_.size());
  foundThisCycle_.clear();
  for (const std::string& destination : destinations_) foundThisCycle_[destination] = 0;
  for (const CSubmissionEntry& input : inputs_) ++foundThisCycle_[input.destination];
  transactionsProcessed_ = 0;
  transactionsSucceeded_ = 0;
  int lastResult = 0;
  if (inputsFound_ > 0) {
    log(kLogDetail, "Found " + std::to_string(inputsFound_) + " input" + (inputsFound_ == 1 ? "" : "s"));
  }
  while (!isStopRequested() && lastResult == 0 && !inputs_.empty()) {
    CSubmissionEntry found = std::move(inputs_.front());
    inputs_.pop_front();
    const std::string destination = found.destination;
    try {
      driver::Transaction transaction(*fs_, std::move(found), directoryOf(destination), *names_);
      transaction_ = &transaction;
      CSubmissionEntry& entry = transaction.entry();
      if (openFiles(entry) == 0) {
        lastResult = submit(entry);
        const bool recorded = transaction.recordComplete();
        closeFiles(entry);
        --foundThisCycle_[destination];
        if (metrics_ && recorded) {
          metrics_->claim(destination, entry.resultCode);
          const std::time_t now = static_cast<std::time_t>(fs_->nowNs() / 1000000000LL);
          if (entry.resultCode == 0) metrics_->success(destination, now);
        }
      }
    } catch (const std::bad_alloc&) {
      // The transaction's destructor has settled the claim: released when nothing was sent, left
      // for the next scan otherwise.
      log(kLogError, "Out of memory while processing a request of destination " + destination);
      lastResult = kResultGeneralError;
    }
    transaction_ = nullptr;
    currentEntry_ = nullptr;
    if (main_.pauseAfterTransactionMs > 0) {
      platform::sleepUnlessStopped(static_cast<unsigned>(main_.pauseAfterTransactionMs));
    }
  }
  inputs_.clear();  // what a failure left behind is found again next cycle
  scan_->syncDirectories();
  stop = stop || isStopRequested();
  if (metrics_) {
    for (const auto& [destination, waiting] : foundThisCycle_) metrics_->waiting(destination, waiting);
    if (journal_) metrics_->unknownOutcomes(journal_->unreconciledUnknown());
    writeMetrics(static_cast<std::time_t>(fs_->nowNs() / 1000000000LL));
  }
  if (transactionsProcessed_ > 0) {
    char line[160];
    std::snprintf(line, sizeof line, "Processed %d transaction%s: %d succeeded, %d failed", transactionsProcessed_,
                  transactionsProcessed_ == 1 ? "" : "s", transactionsSucceeded_,
                  transactionsProcessed_ - transactionsSucceeded_);
    log(kLogNotice, line);
  }
  if (stop) log(kLogNotice, "Signal " + std::to_string(platform::stopSignal()) + " received\n");
  return !stop;
}

void CTavrin::writeMetrics(std::time_t now) {
  if (!metrics_->changed()) return;
  const int error = platform::replaceFileContent(*fs_, metricsPath_, metrics_->text(now));
  if (error != 0 && error != metricsError_) logFailure("Couldn't write the metrics file " + metricsPath_, error);
  metricsError_ = error;
}

void CTavrin::recoverClaims(const std::string& destination) {
  scan_->recover(destination, [this](const std::string& destination, const std::string& extension,
                                     const driver::Recovery& recovery) {
    if (recovery.action == driver::Recovery::kAnswered && metrics_) {
      metrics_->claim(destination, driver::kUnknownOutcomeResult);
    }
    journalRecovered(destination, extension, recovery);
  });
}

int CTavrin::openFiles(CSubmissionEntry& entry) {
  log(kLogTrace, "CTavrin::openFiles()");
  driver::Transaction& transaction = *transaction_;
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
    if (error == 0 || error == ELOOP || error == EISDIR || error == EINVAL || driver::isLastingOpenError(error)) {
      break;
    }
    log(kLogWarning, "Couldn't open input file " + entry.inputPath + ", trying again");
    platform::sleepUnlessStopped(kOpenRetryPauseMs);
  }
  if (error == ELOOP) {
    log(kLogError, "Request file " + entry.inputPath + " is a symbolic link; it is never read");
  } else if (error == EISDIR || error == EINVAL) {
    log(kLogError, "Request file " + entry.inputPath + " is not a regular file; it is ignored");
  } else if (driver::isLastingOpenError(error)) {
    // Permissions do not mend themselves: said once, and the request is left alone until they change.
    scan_->unopenable(entry.inputPath, "Couldn't open input file " + entry.inputPath + ": " +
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
  const std::int64_t settleNs = scan_->closedByWriter(entry.inputPath) ? 0 : driver::kRequestSettleNs;
  if (transaction.checkRequestSettled(fs_->nowNs(), settleNs) == EBUSY) {
    log(kLogDetail, "Request file " + entry.inputPath + " is still being written; left for the next cycle");
    entry.resultCode = kResultErrorReadingInput;
    transaction.release();
    return entry.resultCode;
  }
  // The record's space is taken before anything is sent: a full disk holds the request back
  // instead of losing the insurer's answer.
  if ((error = transaction.reserveRecordSpace()) != 0) {
    // Said once per request while the disk stays full, not at every scan.
    if (waitingForSpace_.insert(entry.inputPath).second) {
      log(kLogError, "Couldn't reserve space for the response record in " + temporaryPath + ": " +
                         platform::fileErrorText(error) + "; the request waits for the next cycle");
    }
    entry.resultCode = kResultGeneralError;
    transaction.release();
    return entry.resultCode;
  }
  journalTaken(entry);
  // Space has returned: a later shortage is reported afresh.
  waitingForSpace_.clear();
  return entry.resultCode;
}

void CTavrin::closeFiles(CSubmissionEntry& entry) {
  log(kLogTrace, "CTavrin::closeFiles()");
  driver::Transaction& transaction = *transaction_;
  if (!transaction.recordComplete()) {
    // A record that is not complete on disk is never published. A request that never went out is
    // released; one that may have is answered by the next scan with the unknown-outcome result.
    log(kLogError, "Response record for " + entry.inputPath + " is incomplete; " +
                       (transaction.mayHaveBeenSent()
                            ? "the next cycle answers it from " + transaction.temporaryPath()
                            : std::string("the request is processed again")));
    if (!transaction.mayHaveBeenSent()) journalReleased(entry);  // otherwise the next scan settles the row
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
      scan_->rememberAnsweredInPlace(directoryOf(entry.destination), entry.extension, transaction.requestInfo());
      log(kLogError, "Input file " + entry.inputPath + " stays in place; it was answered and is not sent again");
    }
  }
  // Renamed while still locked, so that no other instance takes the record for a dead claim.
  if ((error = transaction.publishResponse()) != 0) {
    logFailure("Couldn't rename output file " + transaction.temporaryPath() + " to " + entry.outputPath, error);
  }
  journalFinished(entry, error == 0);
  if ((error = transaction.closeTemporary()) != 0) {
    log(kLogError, "Error " + std::to_string(error) + " closing temporary output file " + transaction.temporaryPath());
  }
  // The record was durable before its rename; the renames themselves are made durable once per
  // directory at the end of the cycle (a rename lost to a power cut leaves the complete record
  // under its temporary name, which the next scan publishes).
  scan_->renamedIn(directoryOf(entry.destination));
}
