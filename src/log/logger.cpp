// The program's diagnostic log: line formatting, banners, date rollover, size rotation and
// hex dumps. See logger.h for the contract.
#include "log/logger.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>
#include <istream>

namespace {

constexpr std::size_t kLineBeforeStop = CLogger::kMaxLineLength - 1;  // room for the "."
constexpr std::size_t kDumpBytesPerLine = 16;
constexpr std::size_t kDumpReadPiece = 2048;
constexpr std::size_t kBannerRuleLength = 78;
// How many rotations by other writers one line follows before it is written where it is.
constexpr int kFollowRounds = 4;

static_assert(kDumpReadPiece % kDumpBytesPerLine == 0,
              "a read piece holds whole dump lines");

bool equalsNoCase(const std::string& a, const char* b) {
  std::size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// A line's text with every control character written out ("\\n", "\\r", "\\t", else "\\xHH"), so
// that text from a peer, a file or a request cannot start a line of its own that reads like ours.
std::string escapeControlCharacters(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u != 0x7F) {
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      out += "\\x";
      out += kHex[u >> 4];
      out += kHex[u & 0x0F];
    }
  }
  return out;
}

bool isStandardStreamName(const std::string& name) {
  return equalsNoCase(name, "stdout") || equalsNoCase(name, "stderr");
}

std::string twoDigits(int v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d", v);
  return buf;
}

}  // namespace

LogTime EnvLogClock::now() {
  const std::tm tm = env_.localTime(static_cast<std::time_t>(env_.wallNs() / 1000000000LL));
  LogTime lt;
  lt.year = tm.tm_year + 1900;
  lt.month = tm.tm_mon + 1;
  lt.day = tm.tm_mday;
  lt.hour = tm.tm_hour;
  lt.minute = tm.tm_min;
  lt.second = tm.tm_sec;
  return lt;
}

void EnvLogClock::pause(int milliseconds) {
  if (milliseconds > 0) env_.pause(static_cast<unsigned>(milliseconds));
}

std::string formatLogTimestamp(const LogTime& t) {
  char buf[80];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day,
                t.hour, t.minute, t.second);
  return buf;
}

std::string fillLogPattern(const std::string& pattern, const LogTime& t) {
  char year[16];
  std::snprintf(year, sizeof year, "%04d", t.year);
  const struct {
    const char* placeholder;
    std::string value;
  } fills[] = {
      {"%Y", year},
      {"%M", twoDigits(t.month)},
      {"%D", twoDigits(t.day)},
      {"%h", twoDigits(t.hour)},
      {"%m", twoDigits(t.minute)},
      {"%s", twoDigits(t.second)},
  };
  std::string name = pattern;
  for (const auto& f : fills) {
    std::size_t at = name.find(f.placeholder);
    if (at != std::string::npos) name.replace(at, 2, f.value);
  }
  return name;
}

std::string formatHexDumpLine(const unsigned char* bytes, std::size_t count,
                              std::size_t offset) {
  static const char kHex[] = "0123456789ABCDEF";
  count = std::min(count, kDumpBytesPerLine);
  char head[32];
  std::snprintf(head, sizeof head, "   %06lX:  ", static_cast<unsigned long>(offset));
  // After the 12-character head: 16 hex pairs with separators (47), 3 blanks, 16 characters.
  std::string body(47 + 3 + kDumpBytesPerLine, ' ');
  for (std::size_t i = 0; i < count; ++i) {
    unsigned char b = bytes[i];
    body[3 * i] = kHex[b >> 4];
    body[3 * i + 1] = kHex[b & 0x0F];
    body[50 + i] = (b < 32 || b > 126) ? '.' : static_cast<char>(b);
  }
  if (count > 8) body[3 * 7 + 2] = '-';
  return head + body;
}

CLogger::CLogger(platform::Env& env, const char* fileName, const char* directory)
    : env_(env), envClock_(env), clock_(&envClock_), fileSystem_(&env.files()) {
  setFile(fileName, directory);
}

CLogger::~CLogger() { close(); }

void CLogger::setClock(CLogClock* clock) { clock_ = clock ? clock : &envClock_; }

void CLogger::setFileSystem(platform::FileSystem* fileSystem) {
  fileSystem_ = fileSystem ? fileSystem : &env_.files();
}

void CLogger::setLevel(int level) { level_ = std::max(0, std::min(level, kMaxLevel)); }

void CLogger::setRawLevel(int level) { level_ = level; }

void CLogger::setMaxSize(std::int32_t bytes) {
  maxSize_ = isStandardStreamName(pattern_) ? 0 : bytes;
}

void CLogger::setBackupExtension(const char* extension) {
  if (!extension || !*extension) return;
  backupExtension_ = extension[0] == '.' ? std::string(extension) : "." + std::string(extension);
}

void CLogger::setBackupExtension(const std::string& extension) {
  setBackupExtension(extension.c_str());
}

void CLogger::setFile(const char* name, const char* directory) {
  if (!name || !*name) return;
  std::string n(name);
  if (!directory || !*directory || n[0] == '/' || n[0] == '.' || isStandardStreamName(n)) {
    pattern_ = n;
  } else {
    std::string dir(directory);
    if (dir.back() != '/') dir += '/';
    pattern_ = dir + n;
  }
  datePattern_ = pattern_.find('%') != std::string::npos ? 1 : 0;
}

void CLogger::setFile(const std::string& name, const std::string& directory) {
  setFile(name.c_str(), directory.c_str());
}

CLogger::Target CLogger::targetKind() const {
  if (equalsNoCase(pattern_, "stdout")) return Target::kStdout;
  if (equalsNoCase(pattern_, "stderr")) return Target::kStderr;
  return Target::kFile;
}

int CLogger::openCurrentFile() {
  closeStream();
  target_ = Target::kFile;
  // A file this call creates gets the log's own mode; an existing one keeps what its owner gave it.
  platform::FileInfo before;
  const bool existed = fileSystem_->stat(currentFileName_, &before) == 0;
  std::unique_ptr<platform::File> file;
  int err = fileSystem_->open(currentFileName_, platform::OpenMode::kAppendOrCreate, &file);
  if (err != 0) return err;
  if (!existed) file->changeMode(kFileMode);
  err = file->info(&fileIdentity_);
  if (err != 0) return err;
  file_ = std::move(file);
  streamFailed_ = false;
  return 0;
}

int CLogger::lockLiveFile() {
  if (target_ != Target::kFile || !file_) return 0;
  // A few rounds at most: each round follows one rotation made by another writer.
  for (int round = 0; round < kFollowRounds; ++round) {
    // Without a lock (a file system that has none) the line is still written, unguarded.
    locked_ = file_->lock() == 0;
    platform::FileInfo named;
    const int statError = fileSystem_->stat(currentFileName_, &named);
    // A name that cannot be examined (other than gone) is taken to be unchanged.
    if (statError != 0 && statError != ENOENT) return 0;
    if (statError == 0 && named.sameFileAs(fileIdentity_)) return 0;
    unlockFile();
    const int err = openCurrentFile();
    if (err != 0) {
      std::cerr << "Error opening " << currentFileName_ << "\n";
      return err;
    }
  }
  return 0;
}

void CLogger::unlockFile() {
  if (locked_ && file_) file_->unlock();
  locked_ = false;
}

void CLogger::closeStream() {
  if (target_ == Target::kFile) {
    locked_ = false;  // closing the file ends its lock
    if (file_) file_->close();
    file_.reset();
  } else if (!streamFailed_) {
    (target_ == Target::kStdout ? std::cout : std::cerr).flush();
  }
  streamFailed_ = true;
}

bool CLogger::streamGood() const {
  if (streamFailed_) return false;
  switch (target_) {
    case Target::kStdout:
      return std::cout.good();
    case Target::kStderr:
      return std::cerr.good();
    case Target::kFile:
      break;
  }
  return file_ != nullptr;
}

bool CLogger::put(const std::string& bytes, bool flush) {
  if (!streamGood()) return false;
  if (target_ != Target::kFile) {
    std::ostream& os = target_ == Target::kStdout ? std::cout : std::cerr;
    os.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (flush) os.flush();
    return !os.fail();
  }
  // One append per piece, without a user-space buffer: the file is complete if the process ends
  // abruptly, and lines of several writers never mix.
  if (file_->append(bytes.data(), bytes.size()) != 0) {
    streamFailed_ = true;  // like a stream in a failed state: later lines are dropped
    return false;
  }
  return true;
}

void CLogger::writeOpeningBanner(const std::string& extra) {
  const std::string rule(kBannerRuleLength, '=');
  std::string s = "\n" + rule + "\n";
  if (!applicationName_.empty()) s += applicationName_ + "\n";
  if (!extra.empty()) s += extra + "\n";
  s += "Log opened " + formatLogTimestamp(clock_->now());
  s += "\n" + rule + "\n";
  put(s, false);
}

void CLogger::writeClosingBanner(const std::string& extra) {
  const std::string rule(kBannerRuleLength, '-');
  std::string s = rule + "\n";
  s += "Log closed " + formatLogTimestamp(clock_->now()) + "\n";
  if (!extra.empty()) s += extra + "\n";
  s += rule + "\n\n";
  put(s, false);
}

int CLogger::open() {
  if (open_) return 0;
  if (pattern_.empty()) return 0;  // nothing to open; the logger stays closed
  const Target kind = targetKind();
  if (level_ > kLogOff) {
    if (kind != Target::kFile) {
      closeStream();
      target_ = kind;
      currentFileName_ = pattern_;
      streamFailed_ = false;
    } else {
      currentFileName_ = fillLogPattern(pattern_, clock_->now());
      int err = openCurrentFile();
      if (err != 0) {
        std::cerr << "error opening " << currentFileName_ << "\n";
        errno = err;
        return err;
      }
    }
    writeOpeningBanner("");
  }
  open_ = 1;
  return 0;
}

void CLogger::close() {
  if (!open_) return;
  if (level_ > kLogOff) writeClosingBanner("");
  closeStream();
  clock_->pause(kClosePauseMs);
  open_ = 0;
}

int CLogger::log(int level, const char* text, std::istream* stream, int tag) {
  return logLine(level, text, nullptr, 0, stream, tag);
}

int CLogger::log(int level, const std::string& text, std::istream* stream, int tag) {
  return logLine(level, text.c_str(), nullptr, 0, stream, tag);
}

int CLogger::log(int level, const char* text, const void* data, std::size_t size, int tag) {
  return logLine(level, text, data, size, nullptr, tag);
}

int CLogger::log(int level, const std::string& text, const void* data, std::size_t size,
                 int tag) {
  return logLine(level, text.c_str(), data, size, nullptr, tag);
}

int CLogger::logLine(int level, const char* text, const void* data, std::size_t size,
                     std::istream* stream, int tag) {
  if (!text || level > level_ || level_ == kLogOff || pattern_.empty() || !open_) {
    errno = 0;
    return 0;
  }
  std::string line = formatLogTimestamp(clock_->now()) + "> ";
  if (tag > 0) line += "[" + std::to_string(tag) + "] ";
  const std::size_t head = line.size();
  if (line.size() < kLineBeforeStop) {
    std::size_t room = kLineBeforeStop - line.size();
    std::size_t n = 0;
    while (n < room && text[n] != '\0') ++n;
    line.append(text, n);
  }
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  // Line ends inside the text and other control characters are escaped after the cut, which may
  // lengthen the line: it is cut again, never in the middle of an escape.
  if (line.size() > head) {
    std::string escaped = escapeControlCharacters(line.substr(head));
    if (head + escaped.size() > kLineBeforeStop) {
      std::size_t keep = kLineBeforeStop > head ? kLineBeforeStop - head : 0;
      // An escape is at most four characters: one that the cut would split goes whole.
      const std::size_t slash = escaped.rfind('\\', keep);
      if (slash != std::string::npos && keep - slash < 4) keep = slash;
      escaped.resize(keep);
    }
    line.resize(head);
    line += escaped;
  }
  if (line.empty() || (line.back() != '.' && line.back() != ':')) line += '.';
  if (line.size() > kMaxLineLength) line.resize(kMaxLineLength);

  int result = writeLine(line);
  if (result == 0) {
    if (stream)
      result = dumpStream(*stream);
    else if (data)
      result = dumpBytes(data, size, 0);
  }
  errno = result;
  return result;
}

int CLogger::writeLine(const std::string& text) {
  int result = checkDateRollover();
  // The lock spans the size check, a rotation and the line itself, so that no other writer
  // rotates the file between them.
  if (result == 0) result = lockLiveFile();
  if (result == 0) result = checkSizeRotation();
  if (result == 0 && streamGood()) put(text + "\n", true);
  unlockFile();
  return result;
}

int CLogger::checkDateRollover() {
  if (!datePattern_) return 0;
  const std::string name = fillLogPattern(pattern_, clock_->now());
  if (name == currentFileName_) return 0;
  if (level_ > kLogOff) writeClosingBanner("Continuing with " + name);
  closeStream();
  const std::string old = currentFileName_;
  currentFileName_ = name;
  if (level_ > kLogOff) {
    int err = openCurrentFile();
    if (err != 0) {
      std::cerr << "Error opening " << name << "\n";
      return err;
    }
    writeOpeningBanner("Continued from " + old);
  }
  return 0;
}

int CLogger::checkSizeRotation() {
  // A negative limit is treated like 0; standard streams have no file to rotate.
  if (maxSize_ <= 0 || targetKind() != Target::kFile || currentFileName_.empty()) return 0;
  // The file's real size, which counts the lines of every writer. A failed or closed stream
  // has no size and so always asks for a rotation: that is how a file lost to an earlier
  // failure gets reopened.
  std::uint64_t size = UINT64_MAX;
  platform::FileInfo now;
  if (streamGood() && file_->info(&now) == 0) size = now.size;
  if (size < static_cast<std::uint64_t>(maxSize_)) return 0;

  const std::string backup = currentFileName_ + backupExtension_;
  if (level_ > kLogOff)
    writeClosingBanner("Renaming to " + backup + "\nContinuing with " + currentFileName_);
  // The old file stays open, and so locked, until the new one is in place and locked: a writer
  // waiting for the lock then finds the name already leading to the new file.
  std::unique_ptr<platform::File> old = std::move(file_);
  const bool oldLocked = locked_;
  locked_ = false;
  closeStream();
  // rename replaces an existing backup atomically, so the previous backup is only ever lost
  // by the current file taking its place; a failed rename leaves both files as they were.
  // A current file that someone removed meanwhile leaves nothing to move: the backup stays and
  // a fresh file is opened, instead of failing on every later line.
  int err = fileSystem_->rename(currentFileName_, backup);
  if (err != 0) {
    platform::FileInfo named;
    if (err != ENOENT || fileSystem_->stat(currentFileName_, &named) != ENOENT) {
      std::cerr << "Error copying backup to " << backup << "\n";
      return err;
    }
  }
  if (level_ > kLogOff) {
    err = openCurrentFile();
    if (err != 0) {
      std::cerr << "Error opening " << currentFileName_ << "\n";
      return err;
    }
    if (oldLocked) locked_ = file_->lock() == 0;
    writeOpeningBanner("Continued from " + backup);
  }
  if (old) old->close();
  return 0;
}

int CLogger::dumpBytes(const void* data, std::size_t size, std::size_t firstOffset) {
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  for (std::size_t at = 0; at < size && open_; at += kDumpBytesPerLine) {
    std::size_t n = std::min(kDumpBytesPerLine, size - at);
    int result = writeLine(formatHexDumpLine(bytes + at, n, firstOffset + at));
    if (result != 0) return result;
  }
  return 0;
}

int CLogger::dumpStream(std::istream& stream) {
  if (stream.fail()) return 0;
  stream.clear();  // an end-of-file flag alone would make the position unreadable
  const std::istream::pos_type start = stream.tellg();
  if (start == std::istream::pos_type(-1)) {
    stream.clear();
    return 0;
  }
  int result = 0;
  char piece[kDumpReadPiece];
  unsigned char line[kDumpBytesPerLine];
  std::size_t filled = 0;
  std::size_t offset = 0;  // of line[0], from the start position
  while (open_ && result == 0) {
    stream.read(piece, sizeof piece);
    const std::size_t got = static_cast<std::size_t>(stream.gcount());
    if (got == 0) break;
    for (std::size_t i = 0; i < got && result == 0; ++i) {
      line[filled++] = static_cast<unsigned char>(piece[i]);
      if (filled == kDumpBytesPerLine) {
        result = dumpBytes(line, filled, offset);
        offset += filled;
        filled = 0;
      }
    }
  }
  if (result == 0 && filled > 0) result = dumpBytes(line, filled, offset);
  stream.clear();
  stream.seekg(start);
  stream.clear();
  return result;
}
