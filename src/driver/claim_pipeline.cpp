// The submission of one claimed request: read, checked, sent with the retry rules, and answered
// with a response record; and the claim's files, from their claim to their publication.
#include "driver/claim_pipeline.h"

#include <strings.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/error_text.h"
#include "base/log_levels.h"
#include "base/result_codes.h"
#include "driver/answer_match.h"
#include "driver/claim_journal.h"
#include "driver/claim_record.h"
#include "driver/destination_scan.h"
#include "driver/handoff_names.h"
#include "driver/insurer_link.h"
#include "driver/metrics.h"
#include "driver/retry_policy.h"
#include "driver/secret_mask.h"
#include "log/logger.h"
#include "payload/cdanet_payload.h"
#include "soap/answer_binding.h"
#include "soap/pexa_client.h"
#include "soap/soap_fault.h"
#include "soap/tls_setup.h"
#include "util/format.h"
#include "util/text.h"

namespace {
const char kMain[] = "Main";

// Strips leading '0' characters, so "000123" gives "123"; a text of zeros only, or an empty text,
// gives an empty string, which parseRequest later turns into "0".
std::string withoutLeadingZeros(const std::string& text) {
  const std::string::size_type first = text.find_first_not_of('0');
  return first == std::string::npos ? std::string() : text.substr(first);
}
}  // namespace

namespace driver {

// The found entry is moved into the transaction, so entry() refers to the transaction's entry from
// here on; the hooks capture this, which is why the destructor detaches them.
ClaimPipeline::ClaimPipeline(ClaimServices& services, CSubmissionEntry found, const DestinationSettings& destination,
                             const std::string& directory)
    : services_(services),
      destination_(destination),
      directory_(directory),
      transaction_(services.files(), std::move(found), directory, services.names) {
  // The transport hooks: every block that goes out or comes in is logged and, when dumping,
  // recorded for this claim.
  services_.link.client().setTransportObservers(
      [this](const char* data, std::size_t size) {
        logWithData("Sending " + std::to_string(size) + " bytes to destination " + entry().destination, data, size);
        // The buffers are filled only when dumping is on; dumpMessages writes them to disk at the
        // end of submit.
        if (services_.main.dumpMsgBuffers) entry().sendBuffer.write(data, static_cast<std::streamsize>(size));
      },
      [this](const char* data, std::size_t size) {
        logWithData("Received " + std::to_string(size) + " bytes from destination " + entry().destination, data,
                    size);
        if (services_.main.dumpMsgBuffers) entry().receiveBuffer.write(data, static_cast<std::streamsize>(size));
      });
  // Certificate checks during the TLS handshake are routed to this pipeline's
  // verifyServerCertificate.
  setServerCertificateVerifier(services_.link.client(), [this](int ok, const TlsCertificateProblem& problem) {
    return verifyServerCertificate(ok, problem);
  });
}

ClaimPipeline::~ClaimPipeline() {
  // Clearing both hooks keeps the shared client from calling into this pipeline once it is
  // destroyed.
  services_.link.client().setTransportObservers(nullptr, nullptr);
  setServerCertificateVerifier(services_.link.client(), nullptr);
}

void ClaimPipeline::logFailure(const std::string& text, int error) const {
  log(kLogError, text);
  if (error != 0) log(kLogError, getSoapErrorText(static_cast<unsigned long>(error), "", true));
}

int ClaimPipeline::submit() {
  log(kLogTrace, "CTavrin::submit()");
  CSubmissionEntry& entry = this->entry();
  entry.payloadType = destination_.payloadType;

  // The status starts from the entry's existing result code, so a claim that has already failed
  // skips every step. Each step runs only while the status is OK, but storeResponse always writes
  // a record carrying the first failure's code.
  Status status(entry.resultCode);
  if (status.isOk()) createPayloads();
  if (status.isOk()) status = populateRequest();
  if (status.isOk()) status = parseRequest();
  if (status.isOk()) requestFormat_ = getRequestFormat();
  if (status.isOk()) translateRequest();
  // From here the request may leave: a crash is read back as "may have been sent".
  if (status.isOk()) status = markSending();
  if (status.isOk()) status = sendWithRetries();
  if (status.isOk()) status = translateResponse();
  // The stored code is the steps' result, unless writing the record failed, in which case it
  // becomes the general error.
  entry.resultCode = storeResponse(status).code();
  dumpMessages();
  // The link is reset whether the claim succeeded or not.
  services_.link.reset();
  return entry.resultCode;
}

void ClaimPipeline::createPayloads() {
  CSubmissionEntry& entry = this->entry();
  CLogger* const logger = services_.logger;
  // Both payloads are created with the same kind, which lets parseRequest cast the request payload
  // to CPayloadCDAnet for CDAnet destinations.
  if (isCDAnet()) {
    log(kLogTrace, "Creating CDAnet request and response payloads");
    entry.requestPayload = std::make_unique<CPayloadCDAnet>(0, logger, nullptr, kMain);
    entry.responsePayload = std::make_unique<CPayloadCDAnet>(0, logger, nullptr, kMain);
  } else {
    log(kLogTrace, "Creating " + entry.payloadType + " request and response payloads");
    entry.requestPayload = std::make_unique<CPayload>(0, logger, nullptr, kMain);
    entry.responsePayload = std::make_unique<CPayload>(0, logger, nullptr, kMain);
  }
}

Status ClaimPipeline::markSending() {
  CSubmissionEntry& entry = this->entry();
  // The sending marker goes into the output file before any attempt; if it cannot be written,
  // nothing is sent and no journal row is made.
  const int error = transaction_.markSending(entry.officeSequence);
  if (error != 0) {
    logFailure("Failure writing to output file " + entry.outputPath, error);
    return Status(kResultGeneralError);
  }
  services_.journal.sending(entry, isCDAnet());
  return Status::ok();
}

Status ClaimPipeline::sendWithRetries() {
  const int retryLimit = destination_.retryLimit;
  Status status;
  // retryLimit counts retries, so a limit of 2 allows three attempts (0, 1, 2); a negative limit
  // runs no attempt at all.
  for (int attempt = 0; attempt <= retryLimit; ++attempt) {
    bool retry = false;
    const AttemptOutcome outcome = runAttempt(attempt > 0, &retry);
    keepAttempt(outcome);
    status = outcome.status;
    if (!outcome.called) break;  // the set-up refused the attempt
    if (!retry) {
      // Only the final, non-retried answer is stored; an empty or missing answer leaves the
      // response payload as it was.
      if (outcome.answer && !outcome.answer->empty()) entry().responsePayload->str(*outcome.answer);
      break;
    }
    // The link is reset before the next attempt.
    services_.link.reset();
  }
  return status;
}

// A refused set-up is returned before the link is called, still carrying any MessageID the set-up
// made.
AttemptOutcome ClaimPipeline::runAttempt(bool retrying, bool* retry) {
  *retry = false;
  std::optional<std::string> messageId;
  const Status setup = configureSoap(&messageId);
  if (!setup.isOk()) {
    AttemptOutcome refused;
    refused.status = setup;
    refused.messageId = messageId;
    return refused;
  }
  CSubmissionEntry& entry = this->entry();
  CallRequest request;
  request.endpoint = endpoint();
  request.action = soapAction();
  request.transaction.format = requestFormat_;
  request.transaction.value = entry.requestPayload->str();
  request.messageId = messageId.value_or(std::string());
  request.connectTimeout = destination_.connectTimeout;
  request.readWriteTimeout = destination_.readWriteTimeout;
  log(kLogTrace, retrying ? "Retrying SOAP call" : "Making SOAP call");
  AttemptOutcome outcome = services_.link.call(request);
  if (services_.metrics) {
    // callNs becomes fractional seconds: for example, 1,500,000,000 ns gives 1.5.
    const double seconds = std::chrono::duration<double>(std::chrono::nanoseconds(outcome.callNs)).count();
    services_.metrics->attempt(entry.destination, seconds, retrying);
  }

  if (outcome.callFailed()) {
    // The retry decision chooses the error code that is logged and returned, and whether another
    // attempt follows. A SOAP fault report is logged only when the failure was not an HTTP error
    // and fault text came back.
    const RetryDecision decision = decideRetry(outcome);
    if (!decision.httpError && !outcome.faultText.empty() && services_.logger) {
      logSoapFaultReport(*services_.logger, outcome.faultClass, outcome.faultCode, outcome.faultString,
                         outcome.faultDetail);
    }
    log(kLogError, getSoapErrorText(kSoapErrorBase + decision.error, "", true));
    *retry = decision.retry;
    outcome.status = Status(getResultCode(kSoapErrorBase + decision.error));
    return outcome;
  }
  // A genuine answer to another request (a replay) must not be recorded for this claim.
  const int transactionCode = isCDAnet() ? entry.requestPayload->getPropertyInt("A04") : 0;
  const std::string signedRelation =
      signedRelationReason(destination_.wsSecurity, destination_.security.requireSignedBinding, transactionCode);
  // Whole seconds from the file system clock, passed to the binding check as its current time.
  const std::int64_t nowSeconds = services_.files().nowNs() / 1000000000LL;
  const AnswerBindingVerdict binding =
      judgeAnswerBinding(outcome.answerHeaders, request.messageId, !signedRelation.empty(), nowSeconds);
  for (const std::string& note : binding.notes) log(kLogWarning, "Answer binding: " + note);
  // A refused binding drops the answer and does not ask for a retry, so sendWithRetries stores no
  // answer and the record carries the general error.
  if (!binding.problem.empty()) {
    const std::string reason =
        "Answer refused: " + binding.problem + (binding.signedRelationMissing ? " (" + signedRelation + ")" : "");
    log(kLogError, reason);
    outcome.status = Status(kResultGeneralError, reason);
    outcome.answer.reset();
  }
  return outcome;
}

void ClaimPipeline::keepAttempt(const AttemptOutcome& outcome) {
  CSubmissionEntry& entry = this->entry();
  // Only attempts that reached a call are counted, but time and MessageID are kept from every
  // outcome.
  if (outcome.called) ++entry.attempts;
  entry.callNs += outcome.callNs;
  if (outcome.messageId) entry.messageId = *outcome.messageId;
}

Status ClaimPipeline::populateRequest() {
  log(kLogTrace, "CTavrin::populateRequest()");
  CSubmissionEntry& entry = this->entry();
  std::string text;
  // The read is capped at kMaxRequestBytes: EFBIG reports a file over the cap, and any other
  // nonzero value is a read error.
  const int error = transaction_.readRequest(&text, kMaxRequestBytes);
  if (error == EFBIG) {
    // Never read a file this size into memory: no request message comes near it.
    log(kLogError, "Input file " + entry.inputPath + " holds " + std::to_string(transaction_.requestInfo().size) +
                       " bytes, more than the " + std::to_string(kMaxRequestBytes) + " a request may hold");
    return Status(kResultRequestInvalid);
  }
  if (error != 0) {
    log(kLogError, getSoapErrorText(static_cast<unsigned long>(error), "", true));
    return Status(kResultGeneralError);
  }
  // Truncates at the first zero byte, so the bytes A, B, C, zero, D give "ABC".
  text.resize(std::strlen(text.c_str()));  // up to the first zero byte
  logWithData(util::formatValue("Read %lu bytes from input file ", static_cast<unsigned long>(text.size())) +
                  entry.inputPath,
              text.data(), text.size());
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == '\a')) text.pop_back();
  // The loop above has removed trailing CR, LF and BEL characters before the payload gets the
  // text.
  entry.requestPayload->str(text);
  return Status::ok();
}

Status ClaimPipeline::parseRequest() {
  log(kLogTrace, "CTavrin::parseRequest");
  CSubmissionEntry& entry = this->entry();
  Status status;
  if (isCDAnet()) {
    auto* payload = static_cast<CPayloadCDAnet*>(entry.requestPayload.get());
    CCDAnetMsg* message = nullptr;
    // A parse failure or a missing message makes the request invalid. Errors listed inside a
    // parsed message fail it only when detectParseErrors is set.
    if (payload->parse() != 0 || (message = payload->getMessage()) == nullptr) {
      log(kLogError, "Invalid payload");
      status = Status(kResultRequestInvalid);
    } else if (message->errorCount() > 0 && services_.main.detectParseErrors) {
      status = Status(kResultRequestInvalid);
      log(kLogError, "Input request errors:");
      for (int i = 0; i < message->errorCount(); ++i) {
        int line = 0;
        std::string text, fields;
        const int code = message->errorAt(i, &line, &text, &fields, 'E');
        char buffer[512];
        // A positive line picks the format that includes the procedure number; snprintf cuts any
        // line longer than 511 characters.
        if (line > 0) {
          std::snprintf(buffer, sizeof buffer, "  Error: %u, Field Id: %s, Procedure: %d, Message: %s",
                        static_cast<unsigned>(code), fields.c_str(), line, text.c_str());
        } else {
          std::snprintf(buffer, sizeof buffer, "  Error: %u, Field Id: %s, Message: %s", static_cast<unsigned>(code),
                        fields.c_str(), text.c_str());
        }
        log(kLogError, buffer);
      }
      log(kLogError, getSoapErrorText(kErrPayloadParse, "", true));
    }
    // The office sequence is read even when parsing failed, so the stored record can still name
    // it.
    entry.officeSequence = withoutLeadingZeros(payload->getPropertyStr("A02"));
    // The record is comma separated and its first item is read as a number: a field holding
    // anything but digits (a text that is no message) reports no office sequence number.
    if (entry.officeSequence.find_first_not_of("0123456789") != std::string::npos) entry.officeSequence.clear();
    log(kLogNotice, "Office sequence number: " + entry.officeSequence);
  }
  // Non-CDAnet requests and unusable sequences both end up as "0", so the sending marker always
  // carries a number.
  if (entry.officeSequence.empty()) entry.officeSequence = "0";
  return status;
}

std::string ClaimPipeline::getRequestFormat() {
  log(kLogTrace, "CTavrin::getRequestFormat()");
  if (!isCDAnet()) return util::toUpper(entry().payloadType);
  const int version = entry().requestPayload->getPropertyInt("A03");
  // For example, version 4 gives "CDANET4", and version 0 gives plain "CDANET".
  return version != 0 ? "CDANET" + std::to_string(version) : "CDANET";
}

void ClaimPipeline::translateRequest() {
  log(kLogTrace, "CTavrin::translateRequest()");
  CSubmissionEntry& entry = this->entry();
  if (!isCDAnet()) return;
  if (destination_.hasPrefix) {
    std::string prefix = destination_.prefix;
    const std::string version = std::to_string(entry.requestPayload->getPropertyInt("A03"));
    // Each %V becomes the A03 version and each %%V becomes a literal %V; with version 4, "X%VY%%V"
    // gives "X4Y%V", because the search resumes at k + 1 past each change.
    for (std::string::size_type k = prefix.find("%V"); k != std::string::npos; k = prefix.find("%V", k + 1)) {
      if (k >= 1 && prefix.compare(k - 1, 3, "%%V") == 0) {
        prefix.erase(k, 1);  // "%%V" is the literal "%V"
      } else {
        prefix.replace(k, 2, version);
      }
    }
    entry.requestPayload->setProperty("A01", prefix);
    log(kLogDetail, "Set CDAnet prefix field to " + prefix);
  }
  // generate runs whether or not a prefix was set.
  entry.requestPayload->generate();
}

Status ClaimPipeline::translateResponse() {
  log(kLogTrace, "CTavrin::translateResponse()");
  CSubmissionEntry& entry = this->entry();
  // Non-CDAnet answers are not checked against the request here.
  if (!isCDAnet() || !entry.responsePayload) return Status::ok();
  // The answer must be this claim's, not an earlier one replayed to it.
  const std::string problem = driver::answerSequenceProblem(
      entry.officeSequence, entry.requestPayload->getPropertyInt("A04"), entry.responsePayload->str());
  if (!problem.empty()) {
    log(kLogError, "Answer refused: " + problem);
    // The refused answer is emptied so that the record written next carries no response body.
    entry.responsePayload->str(std::string());
    return Status(kResultGeneralError, "Answer refused: " + problem);
  }
  return Status::ok();
}

Status ClaimPipeline::storeResponse(const Status& result) {
  log(kLogTrace, "CTavrin::storeResponse()");
  CSubmissionEntry& entry = this->entry();
  // Set again because a claim that failed before parseRequest has no office sequence yet.
  if (entry.officeSequence.empty()) entry.officeSequence = "0";
  // With sequence 42, result 0 and extension "001", the record begins "42,0,001," followed by the
  // response text.
  const std::string record = driver::responseRecord(entry.officeSequence, result.code(), entry.extension,
                                                    entry.responsePayload ? entry.responsePayload->str() : "");
  const int error = transaction_.writeRecord(record);
  if (error != 0) {
    logFailure("Failure writing to output file " + entry.outputPath, error);
    return Status(kResultGeneralError);
  }
  logWithData(util::formatValue("Wrote %lu bytes to output file ", static_cast<unsigned long>(record.size())) +
                  entry.outputPath,
              record.data(), record.size());
  // A successful write passes the claim's own result through unchanged.
  return result;
}

void ClaimPipeline::dumpMessages() {
  CSubmissionEntry& entry = this->entry();
  // Dumps happen only when dumping is on and both buffers are still good; a failed dump only logs
  // warnings and leaves the result unchanged.
  if (!services_.main.dumpMsgBuffers || !entry.sendBuffer.isGood() || !entry.receiveBuffer.isGood()) return;
  const struct {
    CBufStream& buffer;
    std::string name;
    const char* done;
    const char* failed;
  } dumps[] = {
      {entry.sendBuffer, driver::HandoffNames::sendDump(entry.extension), "Dumped output message to ",
       "Failed dumping output message to "},
      {entry.receiveBuffer, driver::HandoffNames::receiveDump(entry.extension), "Dumped input message to ",
       "Failed dumping input message to "},
  };
  for (const auto& dump : dumps) {
    const std::string path = destinationPath(dump.name);
    // Written beside the name and renamed over it: a link planted under the name is replaced,
    // never written through.
    const int error = platform::replaceFileContent(services_.files(), path, maskSecrets(dump.buffer.str()));
    if (error == 0) {
      log(kLogDetail, dump.done + path);
    } else {
      log(kLogWarning, dump.failed + path);
      log(kLogWarning, getSoapErrorText(static_cast<unsigned long>(error), "", true));
    }
  }
}

void ClaimPipeline::logWithData(const std::string& text, const char* data, std::size_t size) const {
  CLogger* const logger = services_.logger;
  if (logger == nullptr) return;
  // The bytes are masked before they reach the log, and they are attached only at detail level or
  // above.
  if (logger->getLevel() >= kLogDetail) {
    const std::string masked = maskSecrets(std::string(data, size));
    logger->log(kLogNotice, text, masked.data(), masked.size(), 0);
  } else {
    logger->log(kLogNotice, text);
  }
}

}  // namespace driver
