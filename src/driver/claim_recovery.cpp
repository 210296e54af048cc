#include "driver/claim_recovery.h"

#include <cerrno>
#include <memory>

#include "driver/submission_entry.h"
#include "driver/transaction.h"

namespace driver {

namespace {

constexpr std::uint64_t kMaxRecordBytes = 64ULL * 1024 * 1024;

Recovery failed(int error, const char* step) {
  Recovery recovery;
  recovery.action = Recovery::kFailed;
  recovery.error = error;
  recovery.step = step;
  return recovery;
}

// The office sequence number and result code at the head of a complete record, for the journal.
void recordSummary(const std::string& record, Recovery* recovery) {
  const std::string::size_type first = record.find(',');
  const std::string::size_type second = first == std::string::npos ? first : record.find(',', first + 1);
  if (second == std::string::npos || second == first + 1 || second - first > 6) return;
  const std::string code = record.substr(first + 1, second - first - 1);
  if (code.find_first_not_of("0123456789") != std::string::npos) return;
  recovery->officeSequence = record.substr(0, first);
  recovery->resultCode = std::stoi(code);
}

}  // namespace

Recovery recoverClaim(platform::FileSystem& fs, const std::string& directory, const HandoffNames& names,
                      const std::string& extension) {
  const std::string temporaryPath = directory + "/" + names.temporary(extension);
  std::unique_ptr<platform::File> file;
  int error = fs.open(temporaryPath, platform::OpenMode::kReadWriteRegular, &file);
  if (error == ENOENT) return Recovery();  // settled meanwhile by its owner
  if (error == ELOOP || error == EISDIR || error == EINVAL) {
    Recovery recovery;
    recovery.action = Recovery::kIgnored;
    recovery.error = error;
    return recovery;
  }
  if (error != 0) return failed(error, "open");
  error = file->tryLock();
  if (error == EWOULDBLOCK || error == EAGAIN) return Recovery();
  if (error != 0) return failed(error, "lock");
  // The lock holds the file; the name must still be that file (a live claim may have been finished
  // and the name reused between the listing and the lock).
  platform::FileInfo locked, named;
  if (file->info(&locked) != 0 || fs.stat(temporaryPath, &named) != 0 || !named.sameFileAs(locked)) {
    return Recovery();
  }

  std::string content;
  if ((error = file->readAll(&content, kMaxRecordBytes)) != 0) return failed(error, "read");
  std::string officeSequence;
  const ClaimState state = classifyClaim(content, extension, &officeSequence);
  if (state == ClaimState::kNotSent) {
    if ((error = fs.remove(temporaryPath)) != 0) return failed(error, "remove");
    Recovery recovery;
    recovery.action = Recovery::kReleased;
    return recovery;
  }

  Recovery recovery;
  recovery.action = Recovery::kPublished;
  recordSummary(content, &recovery);
  if (state == ClaimState::kMaybeSent) {
    const std::string record = responseRecord(officeSequence, kUnknownOutcomeResult, extension, "");
    error = file->truncate(record.size());
    if (error == 0) error = file->writeAt(0, record.data(), record.size());
    if (error == 0) error = file->dataSync();
    if (error != 0) return failed(error, "write");
    recovery.action = Recovery::kAnswered;
    recovery.officeSequence = officeSequence;
    recovery.resultCode = kUnknownOutcomeResult;
  }
  // The same publication as a finished transaction: request first, then the record.
  Transaction settle(fs, CSubmissionEntry(std::string(), extension), directory, names);
  error = settle.publishRequest(&recovery.processedPath);
  if (error != 0 && error != ENOENT) {
    recovery.error = error;
    recovery.step = "rename request";
  }
  error = settle.publishResponse();
  file.reset();  // the lock ends once the record carries its published name
  if (error != 0) return failed(error, "rename record");
  return recovery;
}

}  // namespace driver
