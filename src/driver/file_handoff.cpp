// The run loop and the file hand-off with the practice software: listing, claiming and publishing.
#include <cerrno>
#include <cstdio>

#include "driver/tavrin.h"
#include "frame/error_text.h"
#include "platform/stop_signal.h"

namespace {
constexpr unsigned kPauseAfterTransactionMs = 500;
constexpr unsigned kOpenRetryPauseMs = 250;
constexpr int kOpenAttempts = 4;

}  // namespace

std::string CTavrin::requestName(const std::string& extension) const {
  return inputFilename_ + "." + extension;
}

std::string CTavrin::processedName(const std::string& extension) const {
  return "_" + inputFilename_.substr(1) + "." + extension;
}

std::string CTavrin::responseName(const std::string& extension) const {
  return outputFilename_ + "." + extension;
}

std::string CTavrin::temporaryName(const std::string& extension) const {
  return "_" + outputFilename_.substr(1) + "." + extension;
}

std::string CTavrin::destinationPath(const CSubmissionEntry& entry, const std::string& fileName) const {
  return rootDirectory_ + "/" + entry.destination + "/" + fileName;
}

int CTavrin::run() {
  log(6, "CTavrin::run()");
  initSoap();
  bool stop = false;
  while (!stop) {
    stop = isStopRequested();
    collectInputs(inputs_);
    inputsFound_ = static_cast<int>(inputs_.size());
    transactionsProcessed_ = 0;
    transactionsSucceeded_ = 0;
    int lastResult = 0;
    if (inputsFound_ > 0) {
      log(5, "Found " + std::to_string(inputsFound_) + " input" + (inputsFound_ == 1 ? "" : "s"));
    }
    while (!isStopRequested() && lastResult == 0 && !inputs_.empty()) {
      CSubmissionEntry& entry = inputs_.front();
      if (openFiles(entry) == 0) {
        lastResult = submit(entry);
        closeFiles(entry);
      }
      inputs_.pop_front();
      platform::sleepUnlessStopped(kPauseAfterTransactionMs);
    }
    inputs_.clear();  // what a failure left behind is found again next cycle
    stop = isStopRequested();
    if (transactionsProcessed_ > 0) {
      char line[160];
      std::snprintf(line, sizeof line, "Processed %d transaction%s: %d succeeded, %d failed",
                    transactionsProcessed_, transactionsProcessed_ == 1 ? "" : "s", transactionsSucceeded_,
                    transactionsProcessed_ - transactionsSucceeded_);
      log(4, line);
    }
    if (stop) log(4, "Signal " + std::to_string(platform::stopSignal()) + " received\n");
    for (int second = 0; second < sleepSeconds_ && !isStopRequested(); ++second) {
      platform::sleepUnlessStopped(1000);
    }
  }
  return 0;
}

void CTavrin::collectInputs(std::list<CSubmissionEntry>& inputs) {
  inputs.clear();
  for (const std::string& destination : destinations_) scanDestination(inputs, destination);
}

void CTavrin::scanDestination(std::list<CSubmissionEntry>& inputs, const std::string& destination) {
  int error = 0;
  const std::string directory = rootDirectory_ + "/" + destination;
  for (const std::string& name : fs_->listDirectory(directory, inputFilename_ + ".*", &error)) {
    const std::string::size_type dot = name.rfind('.');
    if (dot == std::string::npos) continue;
    inputs.emplace_back(destination, name.substr(dot + 1));
  }
}

int CTavrin::openFiles(CSubmissionEntry& entry) {
  log(6, "CTavrin::openFiles()");
  entry.inputPath = destinationPath(entry, requestName(entry.extension));
  entry.outputPath = destinationPath(entry, responseName(entry.extension));
  const std::string temporaryPath = destinationPath(entry, temporaryName(entry.extension));
  temporaryFileComplete_ = false;

  int error = 0;
  temporaryFile_ = fs_->createNew(temporaryPath, &error);
  if (temporaryFile_ == nullptr) {
    if (error == EEXIST) {
      log(2, "Temporary output file " + temporaryPath + " already exists. Are other TAVRIN instances running?");
    } else {
      log(2, "Couldn't create temporary output file " + temporaryPath);
    }
    entry.resultCode = 1001;
    return entry.resultCode;
  }

  for (int attempt = 0; attempt < kOpenAttempts && requestFile_ == nullptr; ++attempt) {
    requestFile_ = fs_->openForReading(entry.inputPath, &error);  // regular files only
    if (requestFile_ == nullptr) {
      log(3, "Couldn't open input file " + entry.inputPath + ", trying again");
      platform::sleepUnlessStopped(kOpenRetryPauseMs);
    }
  }
  if (requestFile_ == nullptr) {
    log(2, "Couldn't open input file " + entry.inputPath + ". Is KORVID monitoring this directory?");
    entry.resultCode = 1033;
    // Nothing was sent: drop the claim so that the request is tried again in the next cycle.
    fs_->close(temporaryFile_);
    temporaryFile_ = nullptr;
    fs_->remove(temporaryPath);
  }
  return entry.resultCode;
}

void CTavrin::closeFiles(CSubmissionEntry& entry) {
  log(6, "CTavrin::closeFiles()");
  const std::string inputPath = destinationPath(entry, requestName(entry.extension));
  const std::string processedPath = destinationPath(entry, processedName(entry.extension));
  const std::string outputPath = destinationPath(entry, responseName(entry.extension));
  const std::string temporaryPath = destinationPath(entry, temporaryName(entry.extension));

  if (!temporaryFileComplete_) {
    // A record that is not complete on disk is never published: the request stays where it is,
    // held back by its temporary file until someone looks at it.
    log(2, "Response record for " + inputPath + " is incomplete; request held back by " + temporaryPath);
    abandonFiles();
    return;
  }
  if (requestFile_ != nullptr) {
    fs_->close(requestFile_);
    requestFile_ = nullptr;
    fs_->remove(processedPath);
    if (fs_->rename(inputPath, processedPath) != 0) {
      log(2, "Couldn't rename input file " + inputPath + " to " + processedPath);
    }
  }
  if (temporaryFile_ != nullptr) {
    const int closeError = fs_->close(temporaryFile_);
    temporaryFile_ = nullptr;
    if (closeError != 0) {
      log(2, "Error " + std::to_string(closeError) + " closing temporary output file " + temporaryPath);
    }
    fs_->remove(outputPath);
    if (fs_->rename(temporaryPath, outputPath) != 0) {
      log(2, "Couldn't rename output file " + temporaryPath + " to " + outputPath);
    }
  }
  // The renames are what the practice software waits for: make them durable.
  fs_->syncDirectory(rootDirectory_ + "/" + entry.destination);
}

void CTavrin::abandonFiles() {
  if (requestFile_ != nullptr) fs_->close(requestFile_);
  if (temporaryFile_ != nullptr) fs_->close(temporaryFile_);
  requestFile_ = nullptr;
  temporaryFile_ = nullptr;
}
