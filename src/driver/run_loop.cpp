// The run loop: the lasting parts it owns, its cycles of recovery, listing and claims, the daily
// certificate expiry lines and the metrics file.
#include <cstdio>
#include <new>

#include "base/error_text.h"
#include "base/log_levels.h"
#include "base/result_codes.h"
#include "base/status.h"
#include "driver/claim_journal.h"
#include "driver/claim_pipeline.h"
#include "driver/claim_recovery.h"
#include "driver/destination_scan.h"
#include "driver/insurer_link.h"
#include "driver/metrics.h"
#include "driver/signer_pin.h"
#include "driver/tavrin.h"
#include "cdanet/cdanet_date.h"
#include "platform/directory_watcher.h"
#include "platform/stop_signal.h"
#include "util/path.h"

namespace {
// A day is 86400 s, in nanoseconds.
constexpr std::int64_t kExpiryCheckIntervalNs = 86400LL * 1000000000LL;  // once a day
}  // namespace

// What lives from the start of the loop to its end, in the order it is made.
struct CTavrin::Loop {
  // The members are built in declaration order, and services keeps references to link, journal,
  // scan and metrics, so all of them must be declared before it.
  driver::InsurerLink link;
  driver::ClaimJournal journal;
  driver::DestinationScan scan;
  std::unique_ptr<platform::DirectoryWatcher> watcher;  // ends the pause when a request arrives
  std::unique_ptr<driver::Metrics> metrics;  // null without MetricsFile
  std::string metricsPath;
  int metricsError = 0;  // of the last write, so that a failure is logged once
  std::int64_t nextExpiryCheckNs = 0;  // monotonic: at start, then once a day
  driver::ClaimServices services;

  // The metrics start time is wall-clock seconds. The path is the configured file joined with the
  // root directory.
  Loop(CTavrin& app, const driver::DestinationScan::Report& report)
      : link(app.env(), app.libraries_.nextCrlPublishNid()),
        journal(app.env(), app.main_, report),
        scan(app.files(), app.names_, app.main_.rootDirectory, report),
        watcher(app.env().makeDirectoryWatcher(app.names_.requestPattern())),
        metrics(app.main_.metricsFile.empty()
                    ? nullptr
                    : std::make_unique<driver::Metrics>(static_cast<std::time_t>(app.files().nowNs() / 1000000000LL))),
        metricsPath(app.main_.metricsFile.empty() ? std::string()
                                                  : util::joinPath(app.main_.metricsFile, app.main_.rootDirectory)),
        services{app.main_,
                 app.env(),
                 app.names_,
                 app.logger_,
                 report,
                 [&app](unsigned long error) { app.setError_(error); },
                 link,
                 journal,
                 scan,
                 metrics.get()} {}
};

// Made here, where the loop's parts are known.
CTavrin::CTavrin(platform::Env& env, const driver::Settings& settings, CLogger* logger, ErrorSink setError)
    : env_(env),
      logger_(logger),
      setError_(std::move(setError)),
      settings_(settings),
      main_(settings.main),
      names_(settings.main.inputFilename, settings.main.outputFilename) {
  // The date rules of CDAnet messages check against the environment's today.
  setCDAnetTodaySource([&env] { return cdanetDateOf(env); });
  // The names are kept in settings order, which sets the order of watching, recovery and listing
  // in each cycle.
  for (const driver::DestinationSettings& destination : settings.destinations) destinations_.push_back(destination.name);
}

CTavrin::~CTavrin() {
  loop_.reset();
  setCDAnetTodaySource(nullptr);
}

// The loop is built on first use, so the trace line, the settings warnings and the signer pin
// checks are logged only once.
CTavrin::Loop& CTavrin::loop() {
  if (loop_) return *loop_;
  log(kLogTrace, "CTavrin::run()");
  for (const std::string& warning : settings_.warnings) log(kLogWarning, warning);
  // The lambda becomes the report that the journal, the scan and the services log through.
  loop_ = std::make_unique<Loop>(*this, [this](int level, const std::string& text) { log(level, text); });
  for (const std::string& destination : destinations_) {
    // A pin warning is logged as an error for each destination, but the loop is still built.
    const std::string warning = driver::signerPinWarning(loop_->link.credentials(), destinationSettings(destination));
    if (!warning.empty()) log(kLogError, warning);
  }
  return *loop_;
}

int CTavrin::run() {
  loop();
  while (runCycle()) pauseAfterCycle();
  return 0;
}

void CTavrin::pauseAfterCycle() {
  Loop& loop = this->loop();
  // The pause ends early when a request is closed by its writer or moved in.
  for (int second = 0; second < main_.sleepSeconds && !isStopRequested(); ++second) {
    if (loop.watcher->wait(1000)) break;
  }
}

bool CTavrin::runCycle() {
  Loop& loop = this->loop();
  // A stop seen now still lets this cycle watch, recover, sync and write metrics. It only keeps
  // claims from starting.
  bool stop = isStopRequested();
  driver::Metrics* const metrics = loop.metrics.get();
  loop.scan.beginCycle();
  const std::int64_t sinceStartNs = env().monotonicNs();
  // nextExpiryCheckNs starts at 0, so the first cycle logs the expiry lines.
  if (sinceStartNs >= loop.nextExpiryCheckNs) {
    std::vector<driver::WatchedCertificate> inUse =
        logCertificateExpiry(static_cast<std::time_t>(files().nowNs() / 1000000000LL));
    if (metrics) metrics->certificates(std::move(inUse));
    loop.nextExpiryCheckNs = sinceStartNs + kExpiryCheckIntervalNs;
  }
  // Watched before the listing, so that a request arriving after it wakes the next pause.
  for (const std::string& destination : destinations_) loop.watcher->watch(directoryOf(destination));
  // Files reported closed by their writer since the last take are handed to the listing.
  std::set<std::string> closedByWriter = loop.watcher->takeCompleted();
  loop.journal.prune();
  // Each destination's leftover claims are settled before new requests are listed.
  for (const std::string& destination : destinations_) recoverClaims(loop, destination);
  std::list<CSubmissionEntry> inputs;
  loop.scan.list(destinations_, std::move(closedByWriter), &inputs);
  const int inputsFound = static_cast<int>(inputs.size());
  std::map<std::string, int> waiting;  // requests listed per destination and not yet answered
  // Zeros first, so a destination with no requests sets its gauge back to 0.
  for (const std::string& destination : destinations_) waiting[destination] = 0;
  for (const CSubmissionEntry& input : inputs) ++waiting[input.destination];
  int processed = 0;
  int succeeded = 0;
  int lastResult = 0;
  if (inputsFound > 0) {
    log(kLogDetail, "Found " + std::to_string(inputsFound) + " input" + (inputsFound == 1 ? "" : "s"));
  }
  // The first result that is not OK ends the cycle's claims; the rest are found again next cycle.
  while (!isStopRequested() && isOk(lastResult) && !inputs.empty()) {
    CSubmissionEntry found = std::move(inputs.front());
    inputs.pop_front();
    const std::string destination = found.destination;
    try {
      driver::ClaimPipeline claim(loop.services, std::move(found), destinationSettings(destination),
                                  directoryOf(destination));
      // A request whose files don't open is not counted as processed and still counts as waiting.
      if (isOk(claim.openFiles())) {
        ++processed;
        lastResult = claim.submit();
        if (isOk(lastResult)) ++succeeded;
        // Read before closeFiles(), while the claim's state is still whole.
        const bool recorded = claim.recorded();
        claim.closeFiles();
        --waiting[destination];
        if (metrics && recorded) {
          metrics->claim(destination, claim.entry().resultCode);
          const std::time_t now = static_cast<std::time_t>(files().nowNs() / 1000000000LL);
          if (isOk(claim.entry().resultCode)) metrics->success(destination, now);
        }
      }
    } catch (const std::bad_alloc&) {
      // The claim's destructor has settled it: released when nothing was sent, left for the next
      // scan otherwise.
      log(kLogError, "Out of memory while processing a request of destination " + destination);
      // The general error ends the while loop after the pause below.
      lastResult = kResultGeneralError;
    }
    // The pause follows every request taken, failed ones included.
    if (main_.pauseAfterTransactionMs > 0) {
      env().sleepUnlessStopped(static_cast<unsigned>(main_.pauseAfterTransactionMs));
    }
  }
  // What a failure left behind (inputs not taken) is found again next cycle.
  loop.scan.syncDirectories();
  stop = stop || isStopRequested();
  if (metrics) {
    for (const auto& [destination, count] : waiting) metrics->waiting(destination, count);
    // With no open journal the gauge keeps its last value, or stays omitted if it was never set.
    if (loop.journal.isOpen()) metrics->unknownOutcomes(loop.journal.unreconciledUnknown());
    writeMetrics(loop, static_cast<std::time_t>(files().nowNs() / 1000000000LL));
  }
  if (processed > 0) {
    // For example, 3 processed with 2 succeeded logs "Processed 3 transactions: 2 succeeded, 1
    // failed".
    char line[160];
    std::snprintf(line, sizeof line, "Processed %d transaction%s: %d succeeded, %d failed", processed,
                  processed == 1 ? "" : "s", succeeded, processed - succeeded);
    log(kLogNotice, line);
  }
  if (stop) log(kLogNotice, "Signal " + std::to_string(platform::stopSignal()) + " received\n");
  return !stop;
}

void CTavrin::writeMetrics(Loop& loop, std::time_t now) {
  // Nothing recorded since the last write means no write.
  if (!loop.metrics->changed()) return;
  const int error = platform::replaceFileContent(files(), loop.metricsPath, loop.metrics->text(now));
  // A failure is logged only when its code differs from the last write's. A success stores 0, so a
  // later failure is logged again.
  if (error != 0 && error != loop.metricsError) {
    log(kLogError, "Couldn't write the metrics file " + loop.metricsPath);
    log(kLogError, getSoapErrorText(static_cast<unsigned long>(error), "", true));
  }
  loop.metricsError = error;
}

void CTavrin::recoverClaims(Loop& loop, const std::string& destination) {
  loop.scan.recover(destination, [this, &loop](const std::string& destination, const std::string& extension,
                                               const driver::Recovery& recovery) {
    // A claim recovered as answered is counted under kUnknownOutcomeResult.
    if (recovery.action == driver::Recovery::kAnswered && loop.metrics) {
      loop.metrics->claim(destination, driver::kUnknownOutcomeResult);
    }
    // The journal gets the request's full path in the destination directory.
    loop.journal.recovered(destination, extension, directoryOf(destination) + "/" + names_.request(extension),
                           recovery);
  });
}

// Gathers the certificates in use across all destinations and logs those that have expired or
// expire within the warning period. It returns the list so that the metrics can show days left.
std::vector<driver::WatchedCertificate> CTavrin::logCertificateExpiry(std::time_t now) {
  std::vector<const driver::DestinationSettings*> settings;
  for (const std::string& destination : destinations_) settings.push_back(&destinationSettings(destination));
  std::vector<driver::WatchedCertificate> inUse = driver::certificatesInUse(files(), settings, main_.certificateStore);
  for (const driver::WatchedCertificate& certificate : inUse) {
    const long days = driver::daysLeft(certificate, now);
    const std::string which = "Certificate " + certificate.subject + " (" + certificate.source + ")";
    // A notAfter already past is reported as expired, whatever days says.
    if (certificate.notAfter < now) {
      log(kLogAlways, which + " expired on " + driver::utcDateText(certificate.notAfter) +
                         "; claims that need it are refused until it is replaced");
    } else if (days < driver::kExpiryWarningDays) {
      log(kLogError, which + " expires on " + driver::utcDateText(certificate.notAfter) + ", in " +
                         std::to_string(days) + (days == 1 ? " day" : " days"));
    }
  }
  return inUse;
}
