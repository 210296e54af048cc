// The scan of the destination directories: which files are requests ready to be claimed, what is
// said once about the names that are not, the requests answered in place, the claims a dead process
// left behind, and the directories whose renames are made durable at the end of a cycle.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "driver/claim_recovery.h"
#include "driver/handoff_names.h"
#include "driver/submission_entry.h"
#include "platform/file_system.h"

namespace driver {

// A request changed less than this long ago may still be being written (unless its writer was seen
// to close it).
constexpr std::int64_t kRequestSettleNs = 1000000000LL;

// Open errors that do not mend by themselves (permissions).
bool isLastingOpenError(int error);

class DestinationScan {
 public:
  // Where the scan's lines go: a log level and a text.
  using Report = std::function<void(int level, const std::string& text)>;
  // Told of every claim a dead process left behind once it is settled (and of failures to settle).
  using Settled = std::function<void(const std::string& destination, const std::string& extension,
                                     const Recovery& recovery)>;

  DestinationScan(platform::FileSystem& fs, const HandoffNames& names, std::string rootDirectory, Report report);

  std::string directoryOf(const std::string& destination) const { return rootDirectory_ + "/" + destination; }

  // Starts a cycle: what is reported from here on counts as seen in this cycle's scan.
  void beginCycle() { reportedThisScan_.clear(); }

  // Settles the claims dead processes left in a destination, with a line for each.
  void recover(const std::string& destination, const Settled& settled);

  // Lists the requests of every destination that are ready to be claimed, oldest first. Requests in
  // closedByWriter were closed by their writer since the last cycle and need no settling time.
  void list(const std::vector<std::string>& destinations, std::set<std::string> closedByWriter,
            std::list<CSubmissionEntry>* inputs);

  bool closedByWriter(const std::string& path) const { return closedByWriter_.count(path) != 0; }

  // Logs a name that is no request once while it stays in place.
  void reportOnce(const std::string& path, const std::string& text);
  // A request refused to us for lack of permission: said once, left alone until that changes.
  void unopenable(const std::string& path, const std::string& text);

  // A request held back by a full disk: true the first time since space last returned, so that the
  // shortage is said once per request and not at every scan.
  bool firstWaitForSpace(const std::string& path) { return waitingForSpace_.insert(path).second; }
  // Space has returned: a later shortage is reported afresh.
  void spaceReturned() { waitingForSpace_.clear(); }

  // A request answered whose name could not be changed: never sent again, by this run or the next
  // (a marker file beside it holds its identity).
  void rememberAnsweredInPlace(const std::string& directory, const std::string& extension,
                               const platform::FileInfo& info);

  // A directory with renames of this cycle, and the end of the cycle that makes them durable.
  void renamedIn(const std::string& directory) { directoriesToSync_.insert(directory); }
  void syncDirectories();

 private:
  void listDestination(const std::string& destination, std::list<CSubmissionEntry>* inputs);
  bool answeredInPlace(const std::string& directory, const std::string& extension, const platform::FileInfo& info);
  bool stillUnopenable(const std::string& path);
  void logFailure(const std::string& text, int error);

  platform::FileSystem& fs_;
  const HandoffNames& names_;
  const std::string rootDirectory_;
  const Report report_;
  std::set<std::string> closedByWriter_;  // requests whose writer closed them since the last cycle
  std::set<std::string> reported_;        // names logged as no request, while they stay
  std::set<std::string> reportedThisScan_;
  std::set<std::string> unopenable_;  // requests refused to us (permissions), reported once
  std::set<std::tuple<std::uint64_t, std::uint64_t, std::int64_t>> answeredInPlace_;
  std::set<std::string> directoriesToSync_;
  std::set<std::string> waitingForSpace_;  // requests held back by a full disk, reported once
};

}  // namespace driver
