// The driver's side of the transaction journal: what each stage of a claim tells it, and the
// journal command. The journal is an account kept beside the hand-off; nothing here changes what
// the practice software receives.
#include <unistd.h>

#include <cstring>
#include <iostream>
#include <vector>

#include "base/log_levels.h"
#include "base/result_codes.h"
#include "driver/claim_recovery.h"
#include "driver/tavrin.h"
#include "journal/journal.h"
#include "journal/journal_command.h"
#include "payload/payload.h"
#include "util/text.h"

namespace {

const char kJournalCommand[] = "journal";
const char kCheckOption[] = "-t";

// Who writes a row: several instances may share a root.
std::string instanceName() {
  char host[256] = "";
  if (gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
  return std::to_string(getpid()) + "@" + host;
}

std::string resultText(int code) {
  return code == kResultSuccess ? kResultCodeTable[0].text : getSoapErrorText(static_cast<unsigned long>(code), "", false);
}

}  // namespace

unsigned CTavrin::execute(int argc, char** argv) {
  if (argc >= 2 && argv[1] != nullptr) {
    if (std::strcmp(argv[1], kJournalCommand) == 0) return runJournalCommand(argc, argv);
    if (std::strcmp(argv[1], kCheckOption) == 0) return checkConfiguration(argc, argv);
  }
  return CRelay::execute(argc, argv);
}

unsigned CTavrin::runJournalCommand(int argc, char** argv) {
  const std::string program = argc > 0 && argv[0] != nullptr ? argv[0] : "tavrin";
  const std::vector<std::string> args(argv + 2, argv + argc);
  const std::int64_t nowMs = journal::toMs(fs_->nowNs());
  journal::CommandLine line;
  std::string error;
  if (!journal::parseCommandLine(args, nowMs, &line, &error)) {
    std::cerr << program << " journal: " << error << "\n" << journal::commandUsage(program);
    return journal::kCommandUsage;
  }
  if (line.help) {
    std::cout << journal::commandUsage(program);
    return journal::kCommandOk;
  }
  setDefaults();
  config().setPath(line.configPath);
  if (config().read() != 0) {
    std::cerr << "Error opening " << config().getPath() << "\n";
    return journal::kCommandFailed;
  }
  std::vector<std::string> warnings;
  const driver::MainSettings settings = driver::readMainSettings(config(), program.c_str(), &warnings);
  if (settings.journalFile.empty()) {
    std::cerr << "No journal: JournalFile is empty in " << config().getPath() << "\n";
    return journal::kCommandFailed;
  }
  return static_cast<unsigned>(journal::runCommand(line, settings.journalFile, nowMs, std::cout, std::cerr));
}

void CTavrin::openJournal() {
  journal_.reset();
  if (main_.journalFile.empty()) return;
  auto opened = std::make_unique<journal::Journal>(*fs_);
  journal::Journal::Options options;
  options.path = main_.journalFile;
  options.keepMessages = main_.journalMessages;
  options.days = main_.journalDays;
  options.instance = instanceName();
  if (opened->open(options, [this](int level, const std::string& text) { log(level, text); })) {
    journal_ = std::move(opened);
  }
}

namespace {
journal::TakenFacts claimOf(const CSubmissionEntry& entry) {
  return {entry.destination, entry.inputPath, entry.extension, entry.takenAtMs};
}
}  // namespace

void CTavrin::journalTaken(CSubmissionEntry& entry) {
  if (!journal_) return;
  journal_->beginClaim();
  entry.takenAtMs = journal::toMs(fs_->nowNs());
}

void CTavrin::journalSending(CSubmissionEntry& entry) {
  entry.sentAtMs = journal::toMs(fs_->nowNs());
  if (!journal_) return;
  journal::SendingFacts facts;
  facts.sentAtMs = entry.sentAtMs;
  facts.officeSequence = entry.officeSequence;
  if (isCDAnet() && entry.requestPayload) {
    facts.provider = util::trim(entry.requestPayload->getPropertyStr("B01"));
    facts.office = util::trim(entry.requestPayload->getPropertyStr("B02"));
    facts.cdanetVersion = entry.requestPayload->getPropertyInt("A03");
    facts.transactionCode = util::trim(entry.requestPayload->getPropertyStr("A04"));
  }
  entry.journalId = journal_->sending(claimOf(entry), facts);
}

void CTavrin::journalFinished(CSubmissionEntry& entry, bool published) {
  if (!journal_) return;
  journal::FinishedFacts facts;
  facts.finishedAtMs = journal::toMs(fs_->nowNs());
  if (published) facts.publishedAtMs = facts.finishedAtMs;
  facts.attempts = entry.attempts;
  facts.messageId = entry.messageId;
  facts.resultCode = entry.resultCode;
  facts.resultText = resultText(entry.resultCode);
  facts.callMs = entry.callNs / 1000000;
  facts.officeSequence = entry.officeSequence;
  if (entry.attempts == 0) {
    facts.outcome = journal::Outcome::kRefused;
  } else if (entry.resultCode == kResultServerTimeout) {
    facts.outcome = journal::Outcome::kTimedOut;
  } else {
    facts.outcome = journal::Outcome::kAnswered;
  }
  if (entry.responsePayload) {
    if (isCDAnet()) facts.responseCode = journal::transactionCodeOf(entry.responsePayload->str());
    if (main_.journalMessages) facts.responseBody = entry.responsePayload->str();
  }
  if (main_.journalMessages && entry.requestPayload) facts.requestBody = entry.requestPayload->str();
  journal_->finished(entry.journalId, claimOf(entry), facts);
}

void CTavrin::journalReleased(const CSubmissionEntry& entry) {
  if (!journal_) return;
  journal::FinishedFacts facts;
  facts.finishedAtMs = journal::toMs(fs_->nowNs());
  facts.attempts = entry.attempts;
  facts.resultCode = entry.resultCode;
  facts.resultText = resultText(entry.resultCode);
  facts.outcome = journal::Outcome::kReleased;
  journal_->finished(entry.journalId, claimOf(entry), facts);
}

void CTavrin::journalRecovered(const std::string& destination, const std::string& extension,
                               const driver::Recovery& recovery) {
  if (!journal_) return;
  journal::RecoveredFacts facts;
  switch (recovery.action) {
    case driver::Recovery::kReleased:
      facts.outcome = journal::Outcome::kReleased;
      break;
    case driver::Recovery::kPublished:
      facts.outcome = journal::Outcome::kRecovered;
      break;
    case driver::Recovery::kAnswered:
      facts.outcome = journal::Outcome::kUnknown;
      break;
    default:
      return;  // nothing was settled
  }
  facts.destination = destination;
  facts.extension = extension;
  facts.requestFile = directoryOf(destination) + "/" + names_->request(extension);
  facts.atMs = journal::toMs(fs_->nowNs());
  facts.resultCode = recovery.resultCode;
  facts.officeSequence = recovery.officeSequence;
  journal_->recovered(facts);
}
