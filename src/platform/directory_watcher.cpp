/*
 * Implements the inotify watcher with one non-blocking descriptor, a set of (watch descriptor,
 * directory) pairs, and a set of completed paths that drain fills. wait drains first, then polls
 * the inotify descriptor together with the stop-signal wake descriptor. takeCompleted drains once
 * more and hands the set over. When inotify_init1 fails, watch returns false and wait becomes a
 * stoppable sleep.
 */
#include "platform/directory_watcher.h"

#include <errno.h>
#include <fnmatch.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include "platform/stop_signal.h"

namespace platform {

DirectoryWatcher::~DirectoryWatcher() = default;

InotifyDirectoryWatcher::InotifyDirectoryWatcher(std::string pattern)
    : pattern_(std::move(pattern)), fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}

InotifyDirectoryWatcher::~InotifyDirectoryWatcher() {
  if (fd_ >= 0) ::close(fd_);
}

bool InotifyDirectoryWatcher::watch(const std::string& directory) {
  if (fd_ < 0) return false;
  // Adding a watch again returns the same descriptor; a directory made anew gets a new one.
  const int wd = inotify_add_watch(fd_, directory.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO | IN_ONLYDIR);
  if (wd < 0) return false;
  // Stale pairs are dropped: when a recreated directory gets descriptor 5 where it had 3, the pair
  // (3, dir) is erased, as is any pair that records descriptor 5 under another path.
  for (auto it = watches_.begin(); it != watches_.end();) {
    it = (it->second == directory && it->first != wd) || (it->first == wd && it->second != directory)
             ? watches_.erase(it)
             : std::next(it);
  }
  watches_.emplace(wd, directory);
  return true;
}

bool InotifyDirectoryWatcher::drain() {
  bool any = false;
  alignas(struct inotify_event) char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    // The descriptor is non-blocking, so an empty queue ends the loop instead of waiting.
    if (n <= 0) break;
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + at);
      // Each record is the fixed header followed by len name bytes, padding included.
      at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
      if (event->mask & IN_Q_OVERFLOW) any = true;  // events lost: the next scan finds the files
      // Nameless events, such as an overflow, are skipped; with FNM_PERIOD a leading dot in a name
      // must be matched by a dot in the pattern.
      if (event->len == 0 || ::fnmatch(pattern_.c_str(), event->name, FNM_PERIOD) != 0) continue;
      for (const auto& watch : watches_) {
        if (watch.first == event->wd) {
          completed_.insert(watch.second + "/" + event->name);
          any = true;
        }
      }
    }
  }
  return any;
}

bool InotifyDirectoryWatcher::wait(unsigned milliseconds) {
  if (fd_ < 0) return sleepUnlessStopped(milliseconds);
  if (drain() || stopSignal() != 0) return true;
  struct pollfd fds[2] = {{fd_, POLLIN, 0}, {stopWakeFd(), POLLIN, 0}};
  // Without a wake descriptor, only the inotify descriptor is polled.
  const int ready = ::poll(fds, fds[1].fd >= 0 ? 2 : 1, static_cast<int>(milliseconds));
  // A timeout or a poll error counts as an early end only when the stop signal is set.
  if (ready <= 0) return stopSignal() != 0;
  return drain() || stopSignal() != 0;
}

std::set<std::string> InotifyDirectoryWatcher::takeCompleted() {
  if (fd_ >= 0) drain();
  std::set<std::string> taken;
  // The swap leaves completed_ empty for the next round.
  taken.swap(completed_);
  return taken;
}

}  // namespace platform
