// Events of the directories the driver polls: a file closed after writing or moved in ends the
// loop's pause at once, so that a request is taken as soon as its writer is done with it.
// Polling stays the rule; events only shorten the wait (a file system without events, such as a
// network share, still gets its requests at the next cycle).
//
// Used on the loop thread only.
#pragma once

#include <set>
#include <string>

namespace platform {

// What the loop asks of a watcher; the environment makes one (the fake environment of the tests
// its own).
class DirectoryWatcher {
 public:
  virtual ~DirectoryWatcher();

  // Watches `directory` (again after it was removed and made anew); false when it cannot be.
  virtual bool watch(const std::string& directory) = 0;
  // Waits up to `milliseconds` for an event of a watched directory or the stop signal; true when
  // the wait ended early for either.
  virtual bool wait(unsigned milliseconds) = 0;
  // The paths ("directory/name") that were closed after writing or moved in since the last call:
  // complete as far as their writers are concerned.
  virtual std::set<std::string> takeCompleted() = 0;
};

// The watcher on Linux: inotify.
class InotifyDirectoryWatcher : public DirectoryWatcher {
 public:
  // Only names matching the shell pattern count (the driver's own files come and go too).
  explicit InotifyDirectoryWatcher(std::string pattern);
  ~InotifyDirectoryWatcher() override;
  InotifyDirectoryWatcher(const InotifyDirectoryWatcher&) = delete;
  InotifyDirectoryWatcher& operator=(const InotifyDirectoryWatcher&) = delete;

  bool watch(const std::string& directory) override;
  bool wait(unsigned milliseconds) override;
  std::set<std::string> takeCompleted() override;

 private:
  // Reads the pending events without waiting.
  bool drain();

  std::string pattern_;
  int fd_ = -1;
  std::set<std::string> completed_;
  std::set<std::pair<int, std::string>> watches_;  // descriptor, directory
};

}  // namespace platform
