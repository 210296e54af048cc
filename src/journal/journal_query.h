// The reading side of the journal, for the journal command: claims listed by filters, counts by
// destination and result, and the operator's reconciliation of an unknown outcome. Listing and
// counting use a read-only connection, which in WAL mode never blocks the running driver.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "journal/sqlite_db.h"
#include "platform/file_system.h"

namespace journal {

struct Filter {
  std::int64_t sinceMs = -1;  // taken at or after; -1: no bound
  std::int64_t untilMs = -1;  // taken before; -1: no bound
  std::string destination;
  std::string officeSequence;
  std::string provider;
  std::string office;
  bool byResult = false;
  int resultCode = 0;
  bool unknownOnly = false;  // unknown outcomes (crash or time-out) not yet reconciled
  bool failedOnly = false;   // ended with a result other than 0
};

// One value of a row: NULL, an integer, a time (milliseconds since the epoch) or a text.
struct Value {
  enum Kind { kNull, kInteger, kTime, kText };
  Kind kind = kNull;
  std::int64_t integer = 0;
  std::string text;
};

struct Column {
  const char* name;
  Value::Kind kind;
};
// Every column of a claim, in the order of ClaimRow::values.
extern const Column kColumns[];
extern const int kColumnCount;

struct ClaimRow {
  std::vector<Value> values;
};

struct SummaryRow {
  std::string destination;
  Value resultCode;  // NULL while a claim is pending
  std::string resultText;
  std::int64_t count = 0;
};

class JournalReader {
 public:
  // 0 when open; otherwise *problem says why. A missing file (as fs sees it) is a problem: nothing
  // was journaled.
  int open(platform::FileSystem& fs, const std::string& path, bool forReconciling, std::string* problem);
  // Newest first.
  int list(const Filter& filter, std::vector<ClaimRow>* rows, std::string* problem);
  int summary(const Filter& filter, std::vector<SummaryRow>* rows, std::string* problem);
  // Marks an unknown outcome as settled by the operator; false with *problem when the claim does
  // not exist, has no unknown outcome or was reconciled already.
  bool reconcile(std::int64_t id, const std::string& note, std::int64_t nowMs, std::string* problem);

 private:
  int prepareFiltered(const std::string& head, const Filter& filter, const std::string& tail, Statement* statement,
                      std::string* problem);

  Database db_;
  int version_ = 0;
};

}  // namespace journal
