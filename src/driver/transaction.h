// One claimed request, from its claim to its published response record: the request file, the
// temporary response file that is the claim, the submission entry and the stage reached. The
// object is the only owner of these; its destructor leaves the directory in a state that the next
// scan reads correctly (see claim_record.h):
//   - a claim whose request never went out is released (its temporary file removed), so the request
//     is processed again;
//   - a claim whose request may have gone out keeps its temporary file, unlocked, for recovery:
//     such a request is never sent again automatically.
//
// Every operation returns 0 or a C library error number; the caller logs. Used on the loop thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "driver/handoff_names.h"
#include "driver/submission_entry.h"
#include "platform/file_system.h"

namespace driver {

class Transaction {
 public:
  // `directory` is the destination directory; `fs` is not owned and outlives the transaction.
  Transaction(platform::FileSystem& fs, CSubmissionEntry entry, const std::string& directory,
              const HandoffNames& names);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  CSubmissionEntry& entry() { return entry_; }
  const std::string& requestPath() const { return requestPath_; }
  const std::string& processedPath() const { return processedPath_; }
  const std::string& responsePath() const { return responsePath_; }
  const std::string& temporaryPath() const { return temporaryPath_; }

  // Creates the temporary response file exclusively and locks it. EEXIST when it exists; EAGAIN
  // when the new file was taken over by a recovering process before it was locked (the claim is
  // then not ours).
  int claim();
  // Opens the request: a regular file, never through a link (ELOOP); EISDIR or EINVAL for other
  // kinds of files.
  int openRequest();
  // EBUSY while the request is still open for writing or changed less than `settleNs` before `nowNs`.
  int checkRequestSettled(std::int64_t nowNs, std::int64_t settleNs);
  // Keeps the space of a record on disk before anything is sent (ENOSPC when the disk is full).
  int reserveRecordSpace();
  // Reads the whole request, refusing more than maxBytes (EFBIG).
  int readRequest(std::string* text, std::uint64_t maxBytes);
  // Records that the request is about to go out; from here on the claim is never released.
  int markSending(const std::string& officeSequence);
  // Writes the whole record and makes it durable; afterwards the temporary file holds exactly it.
  int writeRecord(const std::string& record);
  bool recordComplete() const { return stage_ == Stage::kRecorded; }
  // The request file as it was opened (which file, its size and time).
  const platform::FileInfo& requestInfo() const { return requestInfo_; }
  bool mayHaveBeenSent() const { return stage_ == Stage::kSending; }

  // Publication, in this order: the request to its processed name (mode 0640), the record to the
  // response name. publishRequest falls back to a unique processed name when the usual one cannot
  // be taken; *usedPath tells which name the request got.
  int publishRequest(std::string* usedPath);
  int publishResponse();
  // Closes the temporary response file (the error of its close); the claim's lock ends with it.
  int closeTemporary();
  // Gives the claim up before anything was sent: the temporary file is removed.
  int release();
  // Closes both files without touching any name (the claim's state stays on disk).
  void closeFiles();

 private:
  enum class Stage { kFound, kClaimed, kSending, kRecorded, kPublished, kReleased };

  platform::FileSystem& fs_;
  CSubmissionEntry entry_;
  std::string requestPath_;
  std::string processedPath_;
  std::string responsePath_;
  std::string temporaryPath_;
  std::unique_ptr<platform::File> request_;
  std::unique_ptr<platform::File> temporary_;
  platform::FileInfo requestInfo_;
  Stage stage_ = Stage::kFound;
};

}  // namespace driver
