/*
 * Turns the stages of a claim into journal rows when a journal file is configured. The constructor
 * opens a journal::Journal and keeps it only if open succeeds, and every stage method returns at
 * once when none is kept. taken starts a claim and stamps its take time. sending writes the row
 * and stores in the entry the id the journal returns, which finished and released pass back to
 * complete that row. recovered writes rows for claims that recovery settled, while prune and
 * unreconciledUnknown pass straight through to the journal.
 */
#include "driver/claim_journal.h"

#include "base/log_levels.h"
#include "base/result_codes.h"
#include "driver/claim_recovery.h"
#include "journal/journal.h"
#include "payload/payload.h"
#include "platform/env.h"
#include "util/text.h"

namespace {

// Who writes a row: several instances may share a root.
std::string instanceName(platform::Env& env) { return std::to_string(env.processId()) + "@" + env.hostName(); }

// The success code takes its text from the first row of the result table; every other code is
// turned into text by getSoapErrorText.
std::string resultText(int code) {
  return code == kResultSuccess ? kResultCodeTable[0].text : getSoapErrorText(static_cast<unsigned long>(code), "", false);
}

}  // namespace

namespace driver {

ClaimJournal::ClaimJournal(platform::Env& env, const MainSettings& main, Reporter reporter)
    : fs_(env.files()), main_(main) {
  if (main_.journalFile.empty()) return;
  // The clock lambda captures env by reference, which holds because env outlives this object.
  auto opened = std::make_unique<journal::Journal>(fs_, [&env] { return env.monotonicNs(); });
  journal::Journal::Options options;
  options.path = main_.journalFile;
  options.keepMessages = main_.journalMessages;
  options.days = main_.journalDays;
  options.instance = instanceName(env);
  // If open fails, the journal is discarded and journal_ stays null, so every stage below does
  // nothing.
  if (opened->open(options, std::move(reporter))) journal_ = std::move(opened);
}

ClaimJournal::~ClaimJournal() = default;

namespace {
journal::TakenFacts claimOf(const CSubmissionEntry& entry) {
  return {entry.destination, entry.inputPath, entry.extension, entry.takenAtMs};
}
}  // namespace

void ClaimJournal::taken(CSubmissionEntry& entry) {
  if (!journal_) return;
  journal_->beginClaim();
  // The take time is stamped only when there is a journal; without one, takenAtMs keeps whatever
  // it held.
  entry.takenAtMs = journal::toMs(fs_.nowNs());
}

void ClaimJournal::sending(CSubmissionEntry& entry, bool cdanet) {
  // The send time is stamped before the journal check, so the entry carries it even without a
  // journal.
  entry.sentAtMs = journal::toMs(fs_.nowNs());
  if (!journal_) return;
  journal::SendingFacts facts;
  facts.sentAtMs = entry.sentAtMs;
  facts.officeSequence = entry.officeSequence;
  // CDAnet header fields are read only for a CDAnet payload; otherwise these facts keep their
  // defaults.
  if (cdanet && entry.requestPayload) {
    facts.provider = util::trim(entry.requestPayload->getPropertyStr("B01"));
    facts.office = util::trim(entry.requestPayload->getPropertyStr("B02"));
    facts.cdanetVersion = entry.requestPayload->getPropertyInt("A03");
    facts.transactionCode = util::trim(entry.requestPayload->getPropertyStr("A04"));
  }
  // The id returned here is what finished and released later use to complete this same row.
  entry.journalId = journal_->sending(claimOf(entry), facts);
}

void ClaimJournal::finished(CSubmissionEntry& entry, bool published, bool cdanet) {
  if (!journal_) return;
  journal::FinishedFacts facts;
  facts.finishedAtMs = journal::toMs(fs_.nowNs());
  // A published record counts as published at the finish time; otherwise publishedAtMs is left
  // unset.
  if (published) facts.publishedAtMs = facts.finishedAtMs;
  facts.attempts = entry.attempts;
  facts.messageId = entry.messageId;
  facts.resultCode = entry.resultCode;
  facts.resultText = resultText(entry.resultCode);
  // Integer division truncates, so 2,999,999 ns of call time is journaled as 2 ms.
  facts.callMs = entry.callNs / 1000000;
  facts.officeSequence = entry.officeSequence;
  // Zero attempts means the set-up refused every call, so nothing left; a server timeout is kept
  // apart from a real answer.
  if (entry.attempts == 0) {
    facts.outcome = journal::Outcome::kRefused;
  } else if (entry.resultCode == kResultServerTimeout) {
    facts.outcome = journal::Outcome::kTimedOut;
  } else {
    facts.outcome = journal::Outcome::kAnswered;
  }
  if (entry.responsePayload) {
    // The CDAnet response's transaction code is always taken, but the bodies are kept only when
    // the settings ask for messages.
    if (cdanet) facts.responseCode = journal::transactionCodeOf(entry.responsePayload->str());
    if (main_.journalMessages) facts.responseBody = entry.responsePayload->str();
  }
  if (main_.journalMessages && entry.requestPayload) facts.requestBody = entry.requestPayload->str();
  journal_->finished(entry.journalId, claimOf(entry), facts);
}

void ClaimJournal::released(const CSubmissionEntry& entry) {
  if (!journal_) return;
  journal::FinishedFacts facts;
  facts.finishedAtMs = journal::toMs(fs_.nowNs());
  facts.attempts = entry.attempts;
  facts.resultCode = entry.resultCode;
  facts.resultText = resultText(entry.resultCode);
  facts.outcome = journal::Outcome::kReleased;
  journal_->finished(entry.journalId, claimOf(entry), facts);
}

void ClaimJournal::recovered(const std::string& destination, const std::string& extension,
                             const std::string& requestFile, const Recovery& recovery) {
  if (!journal_) return;
  journal::RecoveredFacts facts;
  // Only three recovery actions produce a row: a published recovery counts as recovered and an
  // answered one as an unknown outcome.
  switch (recovery.action) {
    case Recovery::kReleased:
      facts.outcome = journal::Outcome::kReleased;
      break;
    case Recovery::kPublished:
      facts.outcome = journal::Outcome::kRecovered;
      break;
    case Recovery::kAnswered:
      facts.outcome = journal::Outcome::kUnknown;
      break;
    default:
      return;  // nothing was settled
  }
  facts.destination = destination;
  facts.extension = extension;
  facts.requestFile = requestFile;
  facts.atMs = journal::toMs(fs_.nowNs());
  facts.resultCode = recovery.resultCode;
  facts.officeSequence = recovery.officeSequence;
  journal_->recovered(facts);
}

void ClaimJournal::prune() {
  // The journal is given milliseconds from the file system clock.
  if (journal_) journal_->prune(fs_.nowNs() / 1000000);
}

// -1 marks the absence of a journal, so it cannot be mistaken for a count of zero.
std::int64_t ClaimJournal::unreconciledUnknown() { return journal_ ? journal_->unreconciledUnknown() : -1; }

}  // namespace driver
