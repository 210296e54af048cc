/*
 * Scans the destination directories for request files that are ready to be claimed, oldest first,
 * and settles the temporary files a run that ended left behind. Each name that is not a usable
 * request is reported once, and stays silent until a scan no longer finds it. Requests refused for
 * lack of permission are retried quietly at each scan. Requests answered but not renamed are
 * remembered in memory and in a marker file beside them. beginCycle must come before list, because
 * list forgets every reported name that was not seen again since beginCycle.
 */
#include "driver/destination_scan.h"

#include <cerrno>
#include <memory>
#include <utility>

#include "base/log_levels.h"
#include "base/result_codes.h"

namespace driver {

namespace {

// What identifies one request file: a new file under the same name differs in one of them.
std::string requestIdentity(const platform::FileInfo& info) {
  // The text is compared byte for byte with the marker's content, so the format and the trailing
  // newline must stay the same when writing and reading. For example, device 2049, inode 77, mtime
  // 5 and size 10 give "2049 77 5 10\n".
  return std::to_string(info.device) + " " + std::to_string(info.inode) + " " + std::to_string(info.modifiedNs) +
         " " + std::to_string(info.size) + "\n";
}

}  // namespace

// Only permission refusals count as lasting; any other error is treated as one that may pass and
// is retried.
bool isLastingOpenError(int error) { return error == EACCES || error == EPERM; }

DestinationScan::DestinationScan(platform::FileSystem& fs, const HandoffNames& names, std::string rootDirectory,
                                 Report report)
    : fs_(fs), names_(names), rootDirectory_(std::move(rootDirectory)), report_(std::move(report)) {}

// With an error of 0, only the text is logged and no error line follows.
void DestinationScan::logFailure(const std::string& text, int error) {
  report_(kLogError, text);
  if (error != 0) report_(kLogError, getSoapErrorText(static_cast<unsigned long>(error), "", true));
}

// Every call marks the path as seen in this scan, but only the first insert into reported_ logs,
// so a repeated call stays silent until list prunes the name.
void DestinationScan::reportOnce(const std::string& path, const std::string& text) {
  reportedThisScan_.insert(path);
  if (reported_.insert(path).second) report_(kLogError, text);
}

// Also adding the path to unopenable_ makes later scans go through stillUnopenable, which retries
// the open without logging.
void DestinationScan::unopenable(const std::string& path, const std::string& text) {
  unopenable_.insert(path);
  reportOnce(path, text);
}

void DestinationScan::recover(const std::string& destination, const Settled& settled) {
  const std::string directory = directoryOf(destination);
  std::vector<std::string> names;
  // If the directory cannot be listed, this destination gets no recovery in this cycle.
  if (fs_.listDirectory(directory, names_.temporaryPattern(), &names) != 0) return;
  for (const std::string& name : names) {
    const std::string::size_type dot = name.rfind('.');
    if (dot == std::string::npos) continue;
    const std::string extension = name.substr(dot + 1);
    const std::string path = directory + "/" + name;
    const std::string request = directory + "/" + names_.request(extension);
    // recoverClaim chooses the action; the switch only words the log line, and settled is told of
    // every action, kLive and kFailed included.
    const Recovery recovery = recoverClaim(fs_, directory, names_, extension);
    switch (recovery.action) {
      case Recovery::kLive:
        break;
      case Recovery::kIgnored:
        reportOnce(path, "Temporary output file " + path + " is not a regular file; it is ignored");
        break;
      case Recovery::kReleased:
        report_(kLogWarning, "Temporary output file " + path +
                                 " was left by a run that ended before sending its request; the request is processed again");
        break;
      case Recovery::kPublished:
        report_(kLogWarning, "Temporary output file " + path +
                                 " held the complete response record of a run that ended; published as " + directory +
                                 "/" + names_.response(extension));
        break;
      case Recovery::kAnswered:
        report_(kLogError, "The outcome of request " + request +
                               " is unknown: its answer could not be recorded; answered with result " +
                               std::to_string(kUnknownOutcomeResult) + " and not sent again");
        break;
      case Recovery::kFailed:
        logFailure("Couldn't settle temporary output file " + path + " left by a run that ended (" + recovery.step +
                       " failed); tried again next cycle",
                   recovery.error);
        break;
    }
    settled(destination, extension, recovery);
    // For these two actions a nonzero error belongs to the rename of the request to its processed
    // name, which failed after the response was settled.
    if ((recovery.action == Recovery::kPublished || recovery.action == Recovery::kAnswered) && recovery.error != 0) {
      logFailure("Couldn't rename input file " + request + " to " + directory + "/" + names_.processed(extension),
                 recovery.error);
    }
  }
}

void DestinationScan::list(const std::vector<std::string>& destinations, std::set<std::string> closedByWriter,
                           std::list<CSubmissionEntry>* inputs) {
  // This is stored before the listing because listDestination consults closedByWriter() to decide
  // whether a fresh request may be taken.
  closedByWriter_ = std::move(closedByWriter);
  inputs->clear();
  for (const std::string& destination : destinations) listDestination(destination, inputs);
  // Oldest first, so that a request never waits behind newer ones.
  inputs->sort([](const CSubmissionEntry& a, const CSubmissionEntry& b) {
    if (a.requestModifiedNs != b.requestModifiedNs) return a.requestModifiedNs < b.requestModifiedNs;
    // Requests with equal modification times are ordered by extension, so the order does not
    // depend on how the directories were listed.
    return a.extension < b.extension;
  });
  // A name reported as no request is reported again only after it went away and came back.
  for (auto it = reported_.begin(); it != reported_.end();) {
    // A name that no call marked in this scan has gone away, so it is forgotten and will be
    // reported again if it comes back.
    it = reportedThisScan_.count(*it) ? std::next(it) : reported_.erase(it);
  }
  for (auto it = unopenable_.begin(); it != unopenable_.end();) {
    it = reportedThisScan_.count(*it) ? std::next(it) : unopenable_.erase(it);
  }
}

void DestinationScan::listDestination(const std::string& destination, std::list<CSubmissionEntry>* inputs) {
  const std::string directory = directoryOf(destination);
  std::vector<std::string> names;
  if (fs_.listDirectory(directory, names_.requestPattern(), &names) != 0) return;
  const std::int64_t now = fs_.nowNs();
  for (const std::string& name : names) {
    const std::string::size_type dot = name.rfind('.');
    if (dot == std::string::npos) continue;
    const std::string extension = name.substr(dot + 1);
    const std::string path = directory + "/" + name;
    platform::FileInfo info;
    // The file went away between the listing and the stat, so it is skipped without a report.
    if (fs_.stat(path, &info) != 0) continue;  // gone meanwhile
    if (info.type == platform::FileInfo::kSymlink) {
      reportOnce(path, "Request file " + path + " is a symbolic link; it is never read");
      continue;
    }
    if (info.type != platform::FileInfo::kRegular) {
      reportOnce(path, "Request file " + path + " is not a regular file; it is ignored");
      continue;
    }
    // The extension is what follows the last ".": with another "." before it, the name is not the
    // request of that extension and would be looked up under another name for ever.
    if (names_.extensionOf(name) != extension) {
      reportOnce(path, "Request file " + path + " is ignored: its name holds more than one \".\" after the base name");
      continue;
    }
    if (!HandoffNames::isUsableExtension(extension)) {
      reportOnce(path, "Request file " + path + " is ignored: its extension holds a comma, a control character or \"/\"");
      continue;
    }
    // This check comes before the permission and settling checks, so an answered request is never
    // handed out again whatever its state.
    if (answeredInPlace(directory, extension, info)) {
      reportOnce(path, "Request file " + path + " was answered already and could not be moved; it is not sent again");
      continue;
    }
    if (stillUnopenable(path)) continue;
    // For example, a request modified 0.4 s ago (less than 1 s) is left for the next cycle, unless
    // its writer was seen to close it.
    if (now - info.modifiedNs < kRequestSettleNs && !closedByWriter(path)) {
      report_(kLogTrace, "Request file " + path + " changed less than a second ago; left for the next cycle");
      continue;
    }
    inputs->emplace_back(destination, extension);
    inputs->back().requestModifiedNs = info.modifiedNs;
  }
}

bool DestinationScan::answeredInPlace(const std::string& directory, const std::string& extension,
                                      const platform::FileInfo& info) {
  // The in-memory set answers without reading the marker; it is keyed by device, inode and mtime
  // only.
  if (answeredInPlace_.count(std::make_tuple(info.device, info.inode, info.modifiedNs))) return true;
  const std::string marker = directory + "/" + names_.answeredMarker(extension);
  std::unique_ptr<platform::File> file;
  if (fs_.open(marker, platform::OpenMode::kReadRegular, &file) != 0) return false;
  std::string identity;
  const int error = file->readAll(&identity, 256);
  file.reset();
  // If the marker cannot be read, the request counts as not answered.
  if (error != 0) return false;
  if (identity == requestIdentity(info)) return true;
  // Left by a request that has gone since: this one is new.
  fs_.remove(marker);
  return false;
}

void DestinationScan::rememberAnsweredInPlace(const std::string& directory, const std::string& extension,
                                              const platform::FileInfo& info) {
  // The request is added to the set before the marker is written, so this run skips it even when
  // the write fails.
  answeredInPlace_.insert(std::make_tuple(info.device, info.inode, info.modifiedNs));
  const std::string marker = directory + "/" + names_.answeredMarker(extension);
  const int error = platform::replaceFileContent(fs_, marker, requestIdentity(info));
  if (error != 0) {
    logFailure("Couldn't write " + marker + "; after a restart the request would be sent again unless it is removed",
               error);
  }
}

bool DestinationScan::stillUnopenable(const std::string& path) {
  // A path that was never refused returns at once, without opening the file.
  if (!unopenable_.count(path)) return false;
  // Tried again quietly every cycle: a request whose permissions were mended is taken at once.
  std::unique_ptr<platform::File> file;
  const int error = fs_.open(path, platform::OpenMode::kReadRegular, &file);
  if (isLastingOpenError(error)) {
    // Marking the path as seen keeps list from pruning it, so the refusal stays reported once.
    reportedThisScan_.insert(path);
    return true;
  }
  // The open succeeded or failed for another reason: both sets forget the path, so a later refusal
  // is reported afresh.
  unopenable_.erase(path);
  reported_.erase(path);
  return false;
}

void DestinationScan::syncDirectories() {
  for (const std::string& directory : directoriesToSync_) fs_.syncDirectory(directory);
  // Each directory is synced once per cycle however many renames it had, and the set starts empty
  // for the next cycle.
  directoriesToSync_.clear();
}

}  // namespace driver
