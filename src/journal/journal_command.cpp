/*
 * Turns the journal command's words into a CommandLine, runs it against a JournalReader and prints
 * the result. parseCommandLine fills the filter, format and mode, and parseTime reads the --since
 * and --until values. runCommand then opens the reader, read-write only when reconciling, and
 * either reconciles one claim, counts claims by destination and result, or lists them. The
 * printers turn each Value into text, choosing by its kind: padded columns with local times for
 * people, and CSV or JSON with UTC ISO times for programs.
 */
#include "journal/journal_command.h"

#include <cstdlib>
#include <ctime>
#include <exception>

#include <nlohmann/json.hpp>

namespace journal {

namespace {

// 3,600,000 ms; a day is 86,400,000 ms.
constexpr std::int64_t kMsPerHour = 3600LL * 1000;
constexpr std::int64_t kMsPerDay = 24 * kMsPerHour;

// Accepts only plain digits: no sign, space or empty text. At most 18 digits keeps the value below
// 10^18, so strtoll cannot overflow.
bool readNumber(const std::string& text, std::int64_t* value) {
  if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  *value = std::strtoll(text.c_str(), nullptr, 10);
  return true;
}

// Drops the milliseconds and formats in the machine's time zone, for the table only.
std::string localTime(std::int64_t ms) {
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm parts{};
  localtime_r(&seconds, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
  return text;
}

// ISO 8601 in UTC with milliseconds: what programs read back without knowing our time zone.
std::string isoTime(std::int64_t ms) {
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm parts{};
  gmtime_r(&seconds, &parts);
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts);
  char millis[8];
  // The remainder gives the fraction: 1234 ms becomes "…00:00:01" plus ".234Z".
  std::snprintf(millis, sizeof millis, ".%03dZ", static_cast<int>(ms % 1000));
  return std::string(text) + millis;
}

// Text for CSV cells and non-time table cells: NULL becomes an empty field, and a time becomes UTC
// ISO text rather than local time.
std::string plain(const Value& value) {
  switch (value.kind) {
    case Value::kNull:
      return std::string();
    case Value::kInteger:
      return std::to_string(value.integer);
    case Value::kTime:
      return isoTime(value.integer);
    case Value::kText:
      return value.text;
  }
  return std::string();
}

// Quotes only when the text holds a comma, quote, CR or LF, doubling each quote: a"b becomes
// "a""b".
std::string csvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

// Unlike plain, NULL stays JSON null and integers stay numbers; times become ISO strings.
nlohmann::ordered_json jsonValue(const Value& value) {
  switch (value.kind) {
    case Value::kNull:
      return nullptr;
    case Value::kInteger:
      return value.integer;
    case Value::kTime:
      return isoTime(value.integer);
    case Value::kText:
      return value.text;
  }
  return nullptr;
}

void printTable(const std::vector<std::string>& header, const std::vector<std::vector<std::string>>& rows,
                std::ostream& out) {
  // Each width is the longest of the header and every cell in that column, so every row lines up
  // under its header.
  std::vector<std::size_t> widths(header.size());
  for (std::size_t i = 0; i < header.size(); ++i) widths[i] = header[i].size();
  for (const auto& row : rows) {
    for (std::size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], row[i].size());
  }
  auto line = [&](const std::vector<std::string>& cells) {
    std::string text;
    for (std::size_t i = 0; i < cells.size(); ++i) {
      text += cells[i];
      // Pads to the column width plus two spaces, leaving the last cell unpadded: width 2 and cell
      // "7" give "7" and three spaces.
      if (i + 1 < cells.size()) text += std::string(widths[i] - cells[i].size() + 2, ' ');
    }
    out << text << "\n";
  };
  line(header);
  for (const auto& row : rows) line(row);
}

// A linear search by name; -1 when no column has that name.
int columnIndex(const char* name) {
  for (int i = 0; i < kColumnCount; ++i) {
    if (std::string(kColumns[i].name) == name) return i;
  }
  return -1;
}

void printClaims(const std::vector<ClaimRow>& rows, Format format, std::ostream& out) {
  if (format == Format::kJson) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const ClaimRow& row : rows) {
      nlohmann::ordered_json object = nlohmann::ordered_json::object();
      // ordered_json keeps insertion order, so keys follow kColumns just as the CSV header does.
      for (int i = 0; i < kColumnCount; ++i) object[kColumns[i].name] = jsonValue(row.values[i]);
      list.push_back(std::move(object));
    }
    // Paths and notes are bytes: anything that is not UTF-8 is replaced rather than refused.
    out << list.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << "\n";
    return;
  }
  if (format == Format::kCsv) {
    std::string header;
    // The CSV header is every column name, and each line has every column, with CRLF line ends.
    for (int i = 0; i < kColumnCount; ++i) header += (i ? "," : "") + std::string(kColumns[i].name);
    out << header << "\r\n";
    for (const ClaimRow& row : rows) {
      std::string line;
      for (int i = 0; i < kColumnCount; ++i) line += (i ? "," : "") + csvField(plain(row.values[i]));
      out << line << "\r\n";
    }
    return;
  }
  // A table for people: the columns that answer "what happened to this claim", local times.
  static const char* const kShown[] = {"id", "taken_at", "destination", "office_sequence", "provider", "office",
                                       "transaction_code", "result_code", "outcome", "attempts", "call_ms",
                                       "request_file"};
  // Pairs with kShown by position, so both arrays must keep the same length and order.
  static const char* const kHeader[] = {"ID", "TAKEN", "DESTINATION", "SEQUENCE", "PROVIDER", "OFFICE",
                                        "CODE", "RESULT", "OUTCOME", "TRIES", "MS", "REQUEST"};
  std::vector<std::vector<std::string>> cells;
  const int reconciled = columnIndex("reconciled_at");
  for (const ClaimRow& row : rows) {
    std::vector<std::string> line;
    for (const char* name : kShown) {
      const Value& value = row.values[columnIndex(name)];
      std::string text = value.kind == Value::kTime ? localTime(value.integer) : plain(value);
      // A reconciled claim keeps its recorded outcome; the table shows that the operator settled
      // it.
      if (std::string(name) == "outcome" && row.values[reconciled].kind != Value::kNull) text += " (reconciled)";
      line.push_back(text);
    }
    cells.push_back(std::move(line));
  }
  printTable(std::vector<std::string>(std::begin(kHeader), std::end(kHeader)), cells, out);
}

// Counts rows as the reader returns them; only the table adds a grand total.
void printSummary(const std::vector<SummaryRow>& rows, Format format, std::ostream& out) {
  if (format == Format::kJson) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const SummaryRow& row : rows) {
      list.push_back({{"destination", row.destination},
                      {"result_code", jsonValue(row.resultCode)},
                      {"result_text", row.resultText},
                      {"count", row.count}});
    }
    out << list.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << "\n";
    return;
  }
  if (format == Format::kCsv) {
    out << "destination,result_code,result_text,count\r\n";
    for (const SummaryRow& row : rows) {
      out << csvField(row.destination) << "," << plain(row.resultCode) << "," << csvField(row.resultText) << ","
          << row.count << "\r\n";
    }
    return;
  }
  std::vector<std::vector<std::string>> cells;
  std::int64_t total = 0;
  for (const SummaryRow& row : rows) {
    // A NULL result code marks claims still pending; CSV leaves that field empty and JSON gives
    // null.
    const std::string code = row.resultCode.kind == Value::kNull ? "pending" : plain(row.resultCode);
    cells.push_back({row.destination, code, row.resultText, std::to_string(row.count)});
    total += row.count;
  }
  // The total row sums every group, so it counts all claims that pass the filter.
  cells.push_back({"all", "", "", std::to_string(total)});
  printTable({"DESTINATION", "RESULT", "TEXT", "CLAIMS"}, cells, out);
}

}  // namespace

// Tried as an age first: "7d" gives nowMs − 7 × 86,400,000 = nowMs − 604,800,000.
bool parseTime(const std::string& text, std::int64_t nowMs, bool endOfDay, std::int64_t* ms) {
  std::int64_t count = 0;
  if (text.size() >= 2 && (text.back() == 'd' || text.back() == 'h') &&
      readNumber(text.substr(0, text.size() - 1), &count)) {
    *ms = nowMs - count * (text.back() == 'd' ? kMsPerDay : kMsPerHour);
    return true;
  }
  std::tm parts{};
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  char separator = 0, end = 0;
  // The counts tell the forms apart: a date alone fills 3 fields, hours and minutes fill 6,
  // seconds fill 7, and any trailing character makes 8, which is refused.
  const int found = std::sscanf(text.c_str(), "%4d-%2d-%2d%c%2d:%2d:%2d%c", &year, &month, &day, &separator, &hour,
                                &minute, &second, &end);
  // The length check rejects a short date such as a one-digit day, which sscanf alone would
  // accept.
  const bool dateOnly = found == 3 && text.size() == 10;
  const bool withTime = (found == 6 || found == 7) && (separator == ' ' || separator == 'T');
  if (!dateOnly && !withTime) return false;
  // Allows second 60 for a leap second. Day 31 in a short month is left for mktime to normalise.
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) return false;
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  // For an end bound, a date means the start of the next day, so "taken before" includes the whole
  // day. mktime rolls day 32 over into the next month.
  parts.tm_mday = day + (dateOnly && endOfDay ? 1 : 0);
  parts.tm_hour = hour;
  parts.tm_min = minute;
  parts.tm_sec = second;
  // Lets mktime decide whether daylight saving time applies at that local time.
  parts.tm_isdst = -1;
  const std::time_t seconds = std::mktime(&parts);
  if (seconds == static_cast<std::time_t>(-1)) return false;
  *ms = static_cast<std::int64_t>(seconds) * 1000;
  return true;
}

bool parseCommandLine(const std::vector<std::string>& args, std::int64_t nowMs, CommandLine* line,
                      std::string* error) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& option = args[i];
    // Takes the next word as the option's value and steps i past it, so that value is never read
    // as an option itself.
    auto value = [&](std::string* target) {
      if (i + 1 >= args.size()) {
        *error = option + " needs a value";
        return false;
      }
      *target = args[++i];
      return true;
    };
    std::string text;
    if (option == "-h" || option == "--help") {
      line->help = true;
    } else if (option == "-c") {
      if (!value(&line->configPath)) return false;
    } else if (option.size() > 2 && option.compare(0, 2, "-c") == 0) {
      line->configPath = option.substr(2);
    } else if (option == "--since" || option == "--until") {
      if (!value(&text)) return false;
      std::int64_t* target = option == "--since" ? &line->filter.sinceMs : &line->filter.untilMs;
      // Only --until uses the end of the day, so a date-only range covers both end days.
      if (!parseTime(text, nowMs, option == "--until", target)) {
        *error = option + " \"" + text + "\" is neither a date (2026-12-01, 2026-12-01 14:30) nor an age (7d, 12h)";
        return false;
      }
    } else if (option == "--destination") {
      if (!value(&line->filter.destination)) return false;
    } else if (option == "--sequence") {
      if (!value(&line->filter.officeSequence)) return false;
    } else if (option == "--provider") {
      if (!value(&line->filter.provider)) return false;
    } else if (option == "--office") {
      if (!value(&line->filter.office)) return false;
    } else if (option == "--result") {
      std::int64_t code = 0;
      if (!value(&text)) return false;
      // The 99999 cap keeps the code within int before the cast.
      if (!readNumber(text, &code) || code > 99999) {
        *error = "--result \"" + text + "\" is not a result code";
        return false;
      }
      line->filter.byResult = true;
      line->filter.resultCode = static_cast<int>(code);
    } else if (option == "--unknown") {
      line->filter.unknownOnly = true;
    } else if (option == "--failed") {
      line->filter.failedOnly = true;
    } else if (option == "--summary") {
      line->summary = true;
    } else if (option == "--format") {
      if (!value(&text)) return false;
      if (text == "table") {
        line->format = Format::kTable;
      } else if (text == "csv") {
        line->format = Format::kCsv;
      } else if (text == "json") {
        line->format = Format::kJson;
      } else {
        *error = "--format \"" + text + "\" is not one of table, csv, json";
        return false;
      }
    } else if (option == "--reconciled") {
      if (!value(&text)) return false;
      // Zero is refused, so an ID of 0 can never be reconciled.
      if (!readNumber(text, &line->reconcileId) || line->reconcileId == 0) {
        *error = "--reconciled \"" + text + "\" is not a claim ID";
        return false;
      }
      line->reconcile = true;
    } else if (option == "--note") {
      if (!value(&line->note)) return false;
    } else {
      *error = "unknown option " + option;
      return false;
    }
  }
  // These checks come after the loop, so the order of options on the command line does not matter.
  if (line->reconcile && line->note.empty()) {
    *error = "--reconciled needs --note with the operator's account of the outcome";
    return false;
  }
  if (!line->reconcile && !line->note.empty()) {
    *error = "--note goes with --reconciled";
    return false;
  }
  if (line->reconcile && line->summary) {
    *error = "--reconciled and --summary do not go together";
    return false;
  }
  return true;
}

std::string commandUsage(const std::string& program) {
  const std::string p = "  " + program + " journal";
  return "\nUsage:\n\n" + p + " [-c <configFile>] [filters] [--format table|csv|json]\n" + p +
         " [-c <configFile>] --summary [filters] [--format table|csv|json]\n" + p +
         " [-c <configFile>] --reconciled <id> --note <text>\n"
         "\n"
         "Filters:\n\n"
         "  --since <time>, --until <time>: taken in the range; a date (2026-12-01), a local time\n"
         "                                  (2026-12-01 14:30) or an age (7d, 12h)\n"
         "  --destination <name>, --sequence <office sequence>, --provider <number>,\n"
         "  --office <number>, --result <code>\n"
         "  --unknown: outcomes unknown (crash or time-out) and not yet reconciled\n"
         "  --failed: claims that ended with a result other than 0\n"
         "\n";
}

int runCommand(platform::FileSystem& fs, const CommandLine& line, const std::string& journalPath, std::int64_t nowMs,
               std::ostream& out, std::ostream& err) {
  JournalReader reader;
  std::string problem;
  // The file is opened writable only for --reconciled; listing and counting stay read-only.
  if (reader.open(fs, journalPath, line.reconcile, &problem) != 0) {
    err << problem << "\n";
    return kCommandFailed;
  }
  // Any exception thrown while querying or formatting, JSON dumping included, becomes a failed
  // exit rather than ending the program.
  try {
    if (line.reconcile) {
      if (!reader.reconcile(line.reconcileId, line.note, nowMs, &problem)) {
        err << problem << "\n";
        return kCommandFailed;
      }
      out << "Claim " << line.reconcileId << " reconciled\n";
      return kCommandOk;
    }
    if (line.summary) {
      std::vector<SummaryRow> rows;
      if (reader.summary(line.filter, &rows, &problem) != 0) {
        err << problem << "\n";
        return kCommandFailed;
      }
      printSummary(rows, line.format, out);
      return kCommandOk;
    }
    std::vector<ClaimRow> rows;
    if (reader.list(line.filter, &rows, &problem) != 0) {
      err << problem << "\n";
      return kCommandFailed;
    }
    printClaims(rows, line.format, out);
  } catch (const std::exception& e) {
    err << "couldn't print the journal: " << e.what() << "\n";
    return kCommandFailed;
  }
  return kCommandOk;
}

}  // namespace journal
