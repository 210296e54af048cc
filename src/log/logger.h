// The program's diagnostic log.
//
// CLogger writes one text line per message, stamped with the local time and filtered by a
// numeric level, to a file or to standard output / standard error. Every opening and closing
// of the log is framed by banners. A file name holding date placeholders ("%Y" year, "%M"
// month, "%D" day, "%h" hour, "%m" minute, "%s" second) switches to a new file when the
// filled name changes; a size limit rotates the file into one backup (current name plus the
// backup extension, ".bak" by default). A message can be followed by a hexadecimal dump.
//
// Levels: 0 silences the log (banners included), 1 keeps only the banners, 2 errors,
// 3 warnings, 4 run notices, 5 details, 6 trace.
//
// Several processes may write one log file. Every line goes out in one append (O_APPEND), so
// lines of different writers interleave whole. Before each line the logger takes an advisory lock
// on its open file, follows the name to a new file when another writer has rotated it meanwhile,
// checks the file's real size and, at the limit, rotates it while the lock is held. No line is
// lost at rotation and the file grows at most one line past the limit.
//
// Threads: the logger is created, used and destroyed on the main thread only; it takes no
// thread locks. Errors are values: operations return 0 or a C library error number and never
// throw.
#ifndef TAVRIN_LOG_LOGGER_H
#define TAVRIN_LOG_LOGGER_H

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>

#include "base/log_levels.h"
#include "platform/env.h"
#include "platform/file_system.h"

// A broken-down local time as the log shows it (month 1..12, hour 0..23).
struct LogTime {
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// Where the logger takes the time of day from and how it waits. The environment's clock is used
// unless another one is installed with CLogger::setClock (tests use a settable clock so that
// date rollover and banner times need no waiting).
class CLogClock {
 public:
  virtual ~CLogClock() = default;
  // The current local time.
  virtual LogTime now() = 0;
  // Waits the given number of milliseconds.
  virtual void pause(int milliseconds) = 0;
};

// The local time of an environment's wall clock, with the environment's pause.
class EnvLogClock : public CLogClock {
 public:
  explicit EnvLogClock(platform::Env& env) : env_(env) {}
  LogTime now() override;
  void pause(int milliseconds) override;

 private:
  platform::Env& env_;
};

// "%04d-%02d-%02d %02d:%02d:%02d" of t.
std::string formatLogTimestamp(const LogTime& t);

// pattern with each placeholder %Y %M %D %h %m %s replaced once (first occurrence) by t.
std::string fillLogPattern(const std::string& pattern, const LogTime& t);

// One hex dump line, without line end, for count (at most 16) bytes at bytes whose first
// byte lies at offset from the start of the dump: "   %06X:  ", 16 hex pairs separated by
// blanks with "-" between the 8th and 9th, three blanks, 16 characters (bytes outside 32..126
// as "."). Blanks stand for missing bytes, so the line has 78 characters for offsets below
// 0x1000000.
std::string formatHexDumpLine(const unsigned char* bytes, std::size_t count, std::size_t offset);

class CLogger {
 public:
  static constexpr int kMaxLevel = kLogTrace;
  static constexpr std::size_t kMaxLineLength = 256;  // including the final full stop
  static constexpr int kClosePauseMs = 500;
  // Log files hold patient data: created readable by owner and group only (before umask).
  static constexpr unsigned kFileMode = 0640;

  // Writes through env's files and clock (env not owned; outlives the logger). Optional file name
  // and directory, applied as setFile does.
  explicit CLogger(platform::Env& env, const char* fileName = nullptr, const char* directory = nullptr);
  CLogger(const CLogger&) = delete;
  CLogger& operator=(const CLogger&) = delete;
  // Closes the log (closing banner) if it is open.
  virtual ~CLogger();

  // Opens the target and writes the opening banner. Returns 0, or the C library error
  // number when the file cannot be opened ("error opening <file>" goes to standard error and
  // the logger stays closed). With level 0 the logger counts as open without a file. An empty
  // file name leaves the logger closed and returns 0. Opening an open logger returns 0.
  virtual int open();
  // Writes the closing banner (level > 0), closes the file, pauses 500 ms, marks closed.
  virtual void close();

  // Formats and writes one message: timestamp, "> ", "[tag] " when tag > 0, the text cut so
  // that the line holds at most 255 characters, trailing CR/LF removed, and "." unless the
  // text ends with "." or ":". When stream is not null, the stream's content from its read
  // position to its end is dumped in hex after the line (the read position is restored).
  // Returns 0, or the error number of a failed rollover or rotation; the same value is left
  // in errno. A null text, a level above the configured level, configured level 0, no file
  // name, or a logger that is not open write nothing and return 0.
  int log(int level, const char* text, std::istream* stream = nullptr, int tag = 0);
  int log(int level, const std::string& text, std::istream* stream = nullptr, int tag = 0);
  // As above, dumping the size bytes at data (none when data is null) instead of a stream.
  int log(int level, const char* text, const void* data, std::size_t size, int tag);
  int log(int level, const std::string& text, const void* data, std::size_t size, int tag);

  // Stores the level clamped to 0..6.
  void setLevel(int level);
  // Stores the level unchanged.
  void setRawLevel(int level);
  int getLevel() const { return level_; }

  // Rotation limit in bytes, 0 = never. A standard stream target never rotates.
  void setMaxSize(std::int32_t bytes);
  std::int32_t getMaxSize() const { return maxSize_; }
  // Empty keeps the current extension; a missing leading "." is added ("bak" -> ".bak").
  void setBackupExtension(const char* extension);
  void setBackupExtension(const std::string& extension);
  const std::string& getBackupExtension() const { return backupExtension_; }

  // Stores the file name pattern. A null or empty name changes nothing. The name is used as
  // it is when the directory is null or empty, when it begins with "/" or ".", or when it is
  // "stdout" or "stderr" (any case); otherwise it is joined to the directory with "/".
  // Takes effect at the next open.
  void setFile(const char* name, const char* directory);
  void setFile(const std::string& name, const std::string& directory);
  // First line of the opening banner; empty = no name line.
  void setApplicationName(const std::string& name) { applicationName_ = name; }

  // The file name pattern as stored by setFile.
  const std::string& getFileName() const { return pattern_; }
  // The file currently written: the pattern filled at the last open, rollover or rotation.
  const std::string& getCurrentFileName() const { return currentFileName_; }
  bool isOpen() const { return open_ != 0; }

  // Installs the time source (not owned; must outlive the logger); null restores the
  // environment's clock.
  void setClock(CLogClock* clock);
  // Installs the file system the log file is written through (not owned; must outlive the
  // logger); null restores the environment's. Takes effect at the next open.
  void setFileSystem(platform::FileSystem* fileSystem);

 protected:
  // Checks rollover and rotation, then writes text and a line end and flushes. Returns the
  // error of a failed rollover or rotation (nothing written), otherwise 0; a line for a
  // failed or closed target is dropped.
  virtual int writeLine(const std::string& text);
  // Hex dump of the stream's content from its read position to its end, restoring the read
  // position and clearing the stream's state. A stream in a failed state dumps nothing.
  virtual int dumpStream(std::istream& stream);
  // Switches files when the filled pattern differs from the current file name.
  virtual int checkDateRollover();
  // Moves the current file to its backup when its size reached the limit. Called with the
  // file locked (see writeLine); leaves the new file locked in its place.
  virtual int checkSizeRotation();

 private:
  enum class Target { kFile, kStdout, kStderr };

  int logLine(int level, const char* text, const void* data, std::size_t size,
              std::istream* stream, int tag);
  int dumpBytes(const void* data, std::size_t size, std::size_t firstOffset);
  Target targetKind() const;
  int openCurrentFile();  // opens currentFileName_ for appending; errno value or 0
  // Locks the open file for one line and, when its name now leads to another file (another
  // writer rotated it) or to none, moves to the file under the name. 0, or the error of a
  // failed reopen (reported on standard error; the stream is then closed).
  int lockLiveFile();
  void unlockFile();
  void closeStream();
  bool streamGood() const;
  // Writes raw bytes to the target; false when the target failed.
  bool put(const std::string& bytes, bool flush);
  void writeOpeningBanner(const std::string& extra);
  void writeClosingBanner(const std::string& extra);

  platform::Env& env_;
  EnvLogClock envClock_;
  CLogClock* clock_;  // not owned
  Target target_ = Target::kFile;
  platform::FileSystem* fileSystem_;  // not owned
  std::unique_ptr<platform::File> file_;  // the open log file, or null
  platform::FileInfo fileIdentity_;       // device and inode of file_, to notice a rename
  bool locked_ = false;                   // file_ is locked for the line being written
  bool streamFailed_ = true;              // no target, or a write failed
  int open_ = 0;
  int datePattern_ = 0;
  int level_ = 0;
  std::string pattern_;
  std::string currentFileName_;
  std::string applicationName_;
  std::string backupExtension_ = ".bak";
  std::int32_t maxSize_ = 0;
};

#endif  // TAVRIN_LOG_LOGGER_H
