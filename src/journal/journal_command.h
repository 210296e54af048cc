// `tavrin journal`: the journal's claims listed, filtered and formatted for people (table) and
// programs (csv, json); counts by destination and result (--summary); and the operator's mark on
// an unknown outcome that was settled with the insurer (--reconciled ID --note TEXT).
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "journal/journal_query.h"

namespace journal {

// Exit codes of the command.
enum : int {
  kCommandOk = 0,
  kCommandFailed = 1,  // the journal could not be read or the claim not reconciled
  kCommandUsage = 2,   // the command line is wrong
};

enum class Format { kTable, kCsv, kJson };

struct CommandLine {
  std::string configPath = "tavrin.ini";
  Filter filter;
  Format format = Format::kTable;
  bool summary = false;
  bool help = false;
  bool reconcile = false;
  std::int64_t reconcileId = 0;
  std::string note;
};

// `args` are the words after "journal". Relative times count back from nowMs. False with *error
// when an option is unknown, lacks its value or has a value that cannot be read.
bool parseCommandLine(const std::vector<std::string>& args, std::int64_t nowMs, CommandLine* line,
                      std::string* error);
std::string commandUsage(const std::string& program);

// A time for --since and --until: "7d" or "12h" back from nowMs, a local date "2026-12-01" (its
// start; with endOfDay, the start of the next day) or a local "2026-12-01 14:30[:05]" (also with
// "T"). Milliseconds since the epoch.
bool parseTime(const std::string& text, std::int64_t nowMs, bool endOfDay, std::int64_t* ms);

// Runs the command on the journal at `journalPath` (looked for through fs); returns the exit code.
int runCommand(platform::FileSystem& fs, const CommandLine& line, const std::string& journalPath, std::int64_t nowMs,
               std::ostream& out, std::ostream& err);

}  // namespace journal
