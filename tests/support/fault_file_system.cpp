/*
 * Passes file system and open-file calls to a real file system unless a test rule says to fail
 * them. Every operation first goes through check, which logs the call and returns the error of the
 * first rule whose window covers it. A nonzero result is returned without touching the real file
 * system. Opened files are wrapped so their reads, writes, syncs, reserves, truncates, locks and
 * closes are checked the same way under the file's path, while info, changeMode, unlock and
 * checkNoWriters pass straight through. A mutex guards the rule and call lists, so files used from
 * several threads can share one instance.
 */
#include "support/fault_file_system.h"

namespace testsupport {

namespace {

class FaultFile : public platform::File {
 public:
  // The path is read from the real file before it is moved into real_.
  FaultFile(FaultFileSystem& owner, std::unique_ptr<platform::File> real)
      : File(real->path()), owner_(owner), real_(std::move(real)) {}

  int readAll(std::string* content, std::uint64_t maxBytes) override {
    if (int e = owner_.check(FsOp::kRead, path())) return e;
    return real_->readAll(content, maxBytes);
  }
  int writeAt(std::uint64_t offset, const void* data, std::size_t size) override {
    if (int e = owner_.check(FsOp::kWrite, path())) return e;
    return real_->writeAt(offset, data, size);
  }
  int append(const void* data, std::size_t size) override {
    if (int e = owner_.check(FsOp::kWrite, path())) return e;
    return real_->append(data, size);
  }
  int sync() override {
    if (int e = owner_.check(FsOp::kSync, path())) return e;
    return real_->sync();
  }
  int dataSync() override {
    if (int e = owner_.check(FsOp::kSync, path())) return e;
    return real_->dataSync();
  }
  int reserve(std::uint64_t bytes) override {
    if (int e = owner_.check(FsOp::kReserve, path())) return e;
    return real_->reserve(bytes);
  }
  int truncate(std::uint64_t size) override {
    if (int e = owner_.check(FsOp::kTruncate, path())) return e;
    return real_->truncate(size);
  }
  int info(platform::FileInfo* info) override { return real_->info(info); }
  int changeMode(unsigned mode) override { return real_->changeMode(mode); }
  int tryLock() override {
    if (int e = owner_.check(FsOp::kLock, path())) return e;
    return real_->tryLock();
  }
  int lock() override {
    if (int e = owner_.check(FsOp::kLock, path())) return e;
    return real_->lock();
  }
  int unlock() override { return real_->unlock(); }
  int checkNoWriters() override { return real_->checkNoWriters(); }
  int close() override {
    // The real file is closed even when a rule injects an error, and the injected error takes
    // precedence over the real result.
    const int e = owner_.check(FsOp::kClose, path());
    const int result = real_->close();
    return e != 0 ? e : result;
  }

 private:
  FaultFileSystem& owner_;
  std::unique_ptr<platform::File> real_;
};

}  // namespace

void FaultFileSystem::fail(FsOp op, int error, const std::string& pathPart, int fromCall, int times) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Each rule starts with seen at 0 and counts only calls that match its op and path text.
  rules_.push_back(Rule{op, error, pathPart, fromCall, times, 0});
}

void FaultFileSystem::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  rules_.clear();
}

int FaultFileSystem::calls(FsOp op, const std::string& pathPart) const {
  std::lock_guard<std::mutex> lock(mutex_);
  int count = 0;
  for (const Call& call : calls_) {
    // An empty pathPart counts every call of the op.
    if (call.op == op && (pathPart.empty() || call.path.find(pathPart) != std::string::npos)) ++count;
  }
  return count;
}

int FaultFileSystem::check(FsOp op, const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Logged before matching, so calls() counts failed calls as well as passed ones.
  calls_.push_back(Call{op, path});
  // Rules are scanned in the order fail() added them; the first in its window returns, so later
  // rules do not count that call.
  for (Rule& rule : rules_) {
    if (rule.op != op || (!rule.pathPart.empty() && path.find(rule.pathPart) == std::string::npos)) continue;
    ++rule.seen;
    // With fromCall 2 and times 3, the 1st match passes, the 2nd to 4th fail, and the 5th passes
    // because seen 5 reaches 2 + 3; times 0 keeps failing.
    if (rule.seen < rule.fromCall) continue;
    if (rule.times != 0 && rule.seen >= rule.fromCall + rule.times) continue;
    return rule.error;
  }
  return 0;
}

int FaultFileSystem::open(const std::string& path, platform::OpenMode mode, std::unique_ptr<platform::File>* file) {
  // Reset first, so the caller holds null after an injected or real failure.
  file->reset();
  if (int e = check(FsOp::kOpen, path)) return e;
  std::unique_ptr<platform::File> real;
  const int result = real_.open(path, mode, &real);
  // Only a successful open is wrapped; a real error is returned as it is.
  if (result == 0) file->reset(new FaultFile(*this, std::move(real)));
  return result;
}

int FaultFileSystem::listDirectory(const std::string& directory, const std::string& pattern,
                                   std::vector<std::string>* names) {
  // Cleared first, so an injected failure leaves an empty list.
  names->clear();
  if (int e = check(FsOp::kList, directory)) return e;
  return real_.listDirectory(directory, pattern, names);
}

int FaultFileSystem::stat(const std::string& path, platform::FileInfo* info) {
  if (int e = check(FsOp::kStat, path)) return e;
  return real_.stat(path, info);
}

int FaultFileSystem::statTarget(const std::string& path, platform::FileInfo* info) {
  // Shares kStat with stat, so one rule covers both.
  if (int e = check(FsOp::kStat, path)) return e;
  return real_.statTarget(path, info);
}

int FaultFileSystem::rename(const std::string& from, const std::string& to) {
  // Checked as "from -> to", so a rule's path text can match the source, the target or both.
  if (int e = check(FsOp::kRename, from + " -> " + to)) return e;
  return real_.rename(from, to);
}

int FaultFileSystem::remove(const std::string& path) {
  if (int e = check(FsOp::kRemove, path)) return e;
  return real_.remove(path);
}

int FaultFileSystem::syncDirectory(const std::string& directory) {
  if (int e = check(FsOp::kSyncDirectory, directory)) return e;
  return real_.syncDirectory(directory);
}

int FaultFileSystem::makeDirectory(const std::string& path, unsigned mode) {
  if (int e = check(FsOp::kMakeDirectory, path)) return e;
  return real_.makeDirectory(path, mode);
}

int FaultFileSystem::resolvePath(const std::string& path, std::string* resolved) {
  // Cleared first, so an injected failure leaves an empty result.
  resolved->clear();
  if (int e = check(FsOp::kResolve, path)) return e;
  return real_.resolvePath(path, resolved);
}

}  // namespace testsupport
