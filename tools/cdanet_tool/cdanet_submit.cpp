/*
 * Implements the submit command. It checks the options, reads the whole request and starts
 * watching the destination directory. It then writes the request under a hidden per-process name
 * and publishes it with a no-replace rename to input.EXT, taking the first free extension when
 * none is given. Next it waits, woken by directory events or a one-second poll, until output.EXT
 * exists or the deadline passes. Finally it prints and removes that record, and maps the record's
 * second comma-separated field to the exit status.
 */
#include "cdanet_submit.h"

#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

namespace cdanet_tool {

const char kSubmitUsage[] =
    "  cdanet submit DIR FILE [--ext EXT] [--timeout SECONDS]\n"
    "\n"
    "submit      hands the request in FILE (- for standard input) to the driver through the\n"
    "            destination directory DIR: written under a name the driver never takes, then renamed\n"
    "            to input.EXT (never over an existing file); waits for output.EXT, prints that\n"
    "            record, and removes it. Without --ext the first free extension of 001..999 is taken\n"
    "            (free: no input, output or _utput file of it). --timeout (default 600) bounds the\n"
    "            wait. Exit status: 0 result code 0, 1 another result code, 2 an error of its own,\n"
    "            3 no answer in time (the request stays with the driver).\n";

namespace {

constexpr int kDefaultTimeoutSeconds = 600;
constexpr std::size_t kMaxRecord = 64u * 1024u * 1024u;
constexpr int kPollMs = 1000;  // also the pace where the file system sends no events

int fail(const std::string& message) {
  std::cerr << "cdanet submit: " << message << "\n";
  return kSubmitError;
}

// lstat, not stat: a dangling symbolic link under a name still counts as present, so no extension
// is taken while any entry of that name exists.
bool exists(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

// Rejects bytes that would break the file name or the comma-separated response record, such as
// "a,b" or "../x"; bytes of 0x80 and above pass.
bool usableExtension(const std::string& extension) {
  if (extension.empty()) return false;
  for (unsigned char c : extension) {
    if (c < 0x20 || c == 0x7F || c == ',' || c == '/' || c == '.') return false;
  }
  return true;
}

// The extension's files that would make its answer ambiguous: a request waiting, an answer not
// yet taken, a claim under way.
bool extensionFree(const std::string& dir, const std::string& extension) {
  for (const char* base : {"input.", "output.", "_utput."}) {
    if (exists(dir + "/" + base + extension)) return false;
  }
  return true;
}

// "-" reads standard input to its end; a file is read in binary, so carriage returns and NUL bytes
// stay in the request.
bool readAll(const std::string& path, std::string* out) {
  if (path == "-") {
    out->assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    return !std::cin.bad();
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream text;
  text << in.rdbuf();
  *out = text.str();
  return !in.bad();
}

// Writes the request under a hidden name and makes it durable; returns that name or "".
std::string writeHidden(const std::string& dir, const std::string& request, int* error) {
  // One name per process; O_EXCL makes the open fail rather than reuse a file already there, and
  // O_NOFOLLOW refuses a symbolic link in its place.
  const std::string path = dir + "/.cdanet-submit." + std::to_string(getpid());
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0660);
  if (fd < 0) {
    *error = errno;
    return "";
  }
  std::size_t done = 0;
  *error = 0;
  // Loops over short writes and retries after EINTR; the fsync that follows puts the data on disk
  // before the name the driver reads appears.
  while (done < request.size() && *error == 0) {
    const ssize_t n = write(fd, request.data() + done, request.size() - done);
    if (n < 0 && errno != EINTR) *error = errno;
    if (n > 0) done += static_cast<std::size_t>(n);
  }
  if (*error == 0 && fsync(fd) != 0) *error = errno;
  if (close(fd) != 0 && *error == 0) *error = errno;
  if (*error != 0) {
    unlink(path.c_str());
    return "";
  }
  return path;
}

// Moves the hidden file to its request name, never over an existing file: EEXIST when taken.
int publish(const std::string& hidden, const std::string& request) {
  // RENAME_NOREPLACE fails with EEXIST when the request name exists, which the caller reads as a
  // taken extension.
  if (renameat2(AT_FDCWD, hidden.c_str(), AT_FDCWD, request.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without the no-replace rename: a link never replaces either.
  if (link(hidden.c_str(), request.c_str()) != 0) return errno;
  unlink(hidden.c_str());
  return 0;
}

}  // namespace

int runSubmit(const std::vector<std::string>& args) {
  std::vector<std::string> positional;
  std::string extension;
  int timeoutSeconds = kDefaultTimeoutSeconds;
  // A value option consumes the next argument, so "--ext -x" takes "-x" as the extension; a lone
  // "-" is kept as the positional FILE.
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--ext" || args[i] == "--timeout") {
      if (i + 1 >= args.size()) return fail(args[i] + " needs a value");
      const std::string value = args[++i];
      if (args[i - 1] == "--ext") {
        if (!usableExtension(value))
          return fail("the extension " + value + " holds \",\", \"/\", \".\" or a control character, or is empty");
        extension = value;
      } else {
        char* end = nullptr;
        const long seconds = std::strtol(value.c_str(), &end, 10);
        // The whole value must parse as a number of 1..86400: "", "10s" and "0" are rejected.
        if (value.empty() || *end != '\0' || seconds <= 0 || seconds > 86400)
          return fail("--timeout takes 1 to 86400 seconds");
        timeoutSeconds = static_cast<int>(seconds);
      }
    } else if (args[i].size() > 1 && args[i][0] == '-' && args[i] != "-") {
      return fail("unknown option " + args[i]);
    } else {
      positional.push_back(args[i]);
    }
  }
  if (positional.size() != 2) return fail("takes a directory and a file: cdanet submit DIR FILE");
  const std::string dir = positional[0];
  struct stat info;
  if (stat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return fail(dir + " is no directory");
  std::string request;
  if (!readAll(positional[1], &request)) return fail("cannot read " + positional[1]);
  if (request.empty()) return fail(positional[1] + " is empty");

  // Watched before the request appears, so that no answer can come unseen.
  const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  // A failed watch is not fatal: the wait below then sleeps a second between checks.
  if (watch >= 0) inotify_add_watch(watch, dir.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE | IN_CREATE);

  int error = 0;
  const std::string hidden = writeHidden(dir, request, &error);
  if (hidden.empty()) return fail("cannot write in " + dir + ": " + std::strerror(error));
  const bool chosen = extension.empty();
  // Tries 001, 002, ... up to 999 and stops at the first successful publish; EEXIST means another
  // writer took the name between the check and the rename, so the next number is tried.
  for (int n = 1; chosen && n <= 999 && extension.empty(); ++n) {
    char candidate[8];
    std::snprintf(candidate, sizeof candidate, "%03d", n);
    if (!extensionFree(dir, candidate)) continue;
    error = publish(hidden, dir + "/input." + candidate);
    if (error == 0) extension = candidate;
    if (error != 0 && error != EEXIST) break;  // taken meanwhile: the next one
  }
  if (!chosen) {
    // A given extension is used only when all three of its files are absent; otherwise EEXIST
    // reports it as in use.
    error = extensionFree(dir, extension) ? publish(hidden, dir + "/input." + extension) : EEXIST;
  }
  // Nothing was published: the hidden file is removed, and EEXIST or no error at all (every number
  // busy) is reported as no free extension.
  if (extension.empty() || error != 0) {
    unlink(hidden.c_str());
    if (watch >= 0) close(watch);
    if (error == EEXIST || error == 0)
      return fail("no free extension in " + dir + (chosen ? "" : " (" + extension + " is in use)"));
    return fail("cannot place the request in " + dir + ": " + std::strerror(error));
  }
  const int directory = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory >= 0) {
    fsync(directory);  // the request's name survives a power cut
    close(directory);
  }
  std::cerr << "cdanet submit: " << dir << "/input." << extension << " handed to the driver\n";

  const std::string output = dir + "/output." + extension;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  // Each pass checks the output name, then blocks up to kPollMs for directory events; the events
  // are drained and discarded, since they only wake the loop early.
  while (!exists(output)) {
    if (std::chrono::steady_clock::now() >= deadline) {
      if (watch >= 0) close(watch);
      std::cerr << "cdanet submit: no answer within " << timeoutSeconds << " s; input." << extension
                << " stays with the driver, its answer will be output." << extension << "\n";
      return kSubmitTimedOut;
    }
    if (watch >= 0) {
      pollfd ready{watch, POLLIN, 0};
      if (poll(&ready, 1, kPollMs) > 0) {
        char events[4096];
        while (read(watch, events, sizeof events) > 0) {
        }
      }
    } else {
      usleep(kPollMs * 1000);
    }
  }
  if (watch >= 0) close(watch);
  // The driver publishes the record by a rename: what is under the name is complete.
  std::string record;
  if (!readAll(output, &record) || record.size() > kMaxRecord) return fail("cannot read " + output);
  // Removed before the record is checked, so a malformed record is still consumed.
  unlink(output.c_str());  // taken: the extension is free again
  std::cout << record;
  if (record.empty() || record.back() != '\n') std::cout << "\n";
  std::cout.flush();
  // SEQUENCE,RESULT,EXTENSION,MESSAGE
  const std::string::size_type first = record.find(',');
  const std::string::size_type second = first == std::string::npos ? first : record.find(',', first + 1);
  if (second == std::string::npos) return fail(output + " is no response record");
  const std::string result = record.substr(first + 1, second - first - 1);
  return result == "0" ? kSubmitAccepted : kSubmitRefused;
}

}  // namespace cdanet_tool
