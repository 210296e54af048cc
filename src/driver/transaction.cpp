#include "driver/transaction.h"

#include <cerrno>

#include "driver/claim_record.h"

namespace driver {

Transaction::Transaction(platform::FileSystem& fs, CSubmissionEntry entry, const std::string& directory,
                         const HandoffNames& names)
    : fs_(fs), entry_(std::move(entry)) {
  const std::string& extension = entry_.extension;
  requestPath_ = directory + "/" + names.request(extension);
  processedPath_ = directory + "/" + names.processed(extension);
  responsePath_ = directory + "/" + names.response(extension);
  temporaryPath_ = directory + "/" + names.temporary(extension);
  entry_.inputPath = requestPath_;
  entry_.outputPath = responsePath_;
}

Transaction::~Transaction() {
  // A claim that never reached the sending mark can be given back; one that did stays on disk.
  if (stage_ == Stage::kClaimed) release();
  closeFiles();
}

int Transaction::claim() {
  int error = fs_.open(temporaryPath_, platform::OpenMode::kCreateNew, &temporary_);
  if (error != 0) return error;
  // Between the creation and the lock, a recovering process may take the empty file for a claim
  // left by a dead process and remove it: the name must still be this file once it is locked.
  error = temporary_->tryLock();
  if (error == EWOULDBLOCK || error == EAGAIN) {
    temporary_.reset();  // taken over: the name is not ours any more
    return EAGAIN;
  }
  platform::FileInfo mine, named;
  if (error == 0 && (error = temporary_->info(&mine)) == 0 &&
      (fs_.stat(temporaryPath_, &named) != 0 || !named.sameFileAs(mine))) {
    temporary_.reset();
    return EAGAIN;
  }
  if (error != 0) {
    // Created by us and held by nobody: give the name back.
    temporary_.reset();
    fs_.remove(temporaryPath_);
    return error;
  }
  stage_ = Stage::kClaimed;
  return 0;
}

int Transaction::openRequest() {
  int error = fs_.open(requestPath_, platform::OpenMode::kReadRegular, &request_);
  if (error == 0) error = request_->info(&requestInfo_);
  if (error != 0) request_.reset();
  return error;
}

int Transaction::checkRequestSettled(std::int64_t nowNs, std::int64_t settleNs) {
  if (!request_) return EBADF;
  if (nowNs - requestInfo_.modifiedNs < settleNs) return EBUSY;
  return request_->checkNoWriters() == EBUSY ? EBUSY : 0;
}

int Transaction::reserveRecordSpace() {
  if (!temporary_) return EBADF;
  return temporary_->reserve(kRecordReserveBytes);
}

int Transaction::readRequest(std::string* text, std::uint64_t maxBytes) {
  text->clear();
  if (!request_) return EBADF;
  return request_->readAll(text, maxBytes);
}

int Transaction::markSending(const std::string& officeSequence) {
  if (!temporary_) return EBADF;
  const std::string marker = sendingMarker(officeSequence);
  // Written to the file's pages before the first byte leaves: a crash from here on is read back as
  // "may have been sent", whatever else was written.
  const int error = temporary_->writeAt(0, marker.data(), marker.size());
  if (error == 0) stage_ = Stage::kSending;
  return error;
}

int Transaction::writeRecord(const std::string& record) {
  if (!temporary_) return EBADF;
  int error = 0;
  if (record.size() > kRecordReserveBytes) error = temporary_->reserve(record.size());
  // Cut to the record's length first: until the record is complete the file holds the marker or
  // zero bytes, which no complete record has.
  if (error == 0) error = temporary_->truncate(record.size());
  if (error == 0) error = temporary_->writeAt(0, record.data(), record.size());
  if (error == 0) error = temporary_->dataSync();
  if (error == 0) stage_ = Stage::kRecorded;
  return error;
}

int Transaction::publishRequest(std::string* usedPath) {
  *usedPath = processedPath_;
  if (request_) {
    request_->changeMode(platform::kProcessedRequestMode);  // may fail on another owner's file: harmless
    request_->close();
    request_.reset();
  }
  int error = fs_.rename(requestPath_, processedPath_);
  if (error != 0 && error != ENOENT) {
    // Something is in the way of the usual name: the request still has to leave the request names,
    // or it would be sent again.
    const std::string unique = processedPath_ + "." + std::to_string(fs_.nowNs());
    if (fs_.rename(requestPath_, unique) == 0) *usedPath = unique;
  }
  return error;
}

int Transaction::closeTemporary() {
  if (!temporary_) return 0;
  const int error = temporary_->close();
  temporary_.reset();
  return error;
}

int Transaction::publishResponse() {
  const int error = fs_.rename(temporaryPath_, responsePath_);
  if (error == 0) stage_ = Stage::kPublished;
  return error;
}

int Transaction::release() {
  if (stage_ != Stage::kClaimed) return 0;
  // Removed while still locked, so that nobody takes the name for a dead claim meanwhile.
  const int error = fs_.remove(temporaryPath_);
  stage_ = Stage::kReleased;
  closeFiles();
  return error;
}

void Transaction::closeFiles() {
  if (request_) request_->close();
  request_.reset();
  if (temporary_) temporary_->close();
  temporary_.reset();
}

}  // namespace driver
