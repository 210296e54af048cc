// The submission cycle: one claimed request read, checked, sent with the retry rules, and answered
// with a response record.
#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <vector>

#include "driver/secret_mask.h"
#include "driver/tavrin.h"
#include "payload/cdanet_payload.h"
#include "soap/pexa_client.h"
#include "soap/soap_errors.h"
#include "soap/soap_fault.h"
#include "util/format.h"
#include "util/text.h"

namespace {
// The section whose values apply when a destination section leaves a key empty.
const char kMain[] = "Main";

// Strips leading '0' characters; "000120" gives "120", and "000" or "" gives "".
std::string withoutLeadingZeros(const std::string& text) {
  const std::string::size_type first = text.find_first_not_of('0');
  return first == std::string::npos ? std::string() : text.substr(first);
}
}  // namespace

// For example, destination "ABC" gives the section "Destination ABC".
std::string CTavrin::sectionOf(const CSubmissionEntry& entry) const { return "Destination " + entry.destination; }

// Case-insensitive match on the current entry's payload type; false when no entry is current.
bool CTavrin::isCDAnet() const {
  return currentEntry_ != nullptr && strcasecmp(currentEntry_->payloadType.c_str(), "CDAnet") == 0;
}

// Steps in order: populate, parse, request format, translate, send with retries, translate
// response, store, dump. Each step up to the response translation runs only while resultCode is 0.
// storeResponse, dumpMessages and resetSoap run in every case, so an entry that failed still gets
// its record. Returns the entry's resultCode.
int CTavrin::submit(CSubmissionEntry& entry) {
  log(6, "CTavrin::submit()");
  ++transactionsProcessed_;
  currentEntry_ = &entry;
  CConfigFile& cfg = config();
  const std::string section = sectionOf(entry);

  // PayloadType and MaxRetries come from the destination section, falling back to Main when the
  // key is empty there.
  entry.payloadType = cfg.getString(section, "PayloadType");
  if (entry.payloadType.empty()) entry.payloadType = cfg.getString(kMain, "PayloadType");
  int retryLimit = cfg.getString(section, "MaxRetries").empty() ? cfg.getInt(kMain, "MaxRetries")
                                                                 : cfg.getInt(section, "MaxRetries");
  // A negative limit would let no attempt run and report success without a call.
  if (retryLimit < 0) retryLimit = 0;

  // An entry that arrives with a nonzero resultCode gets no payloads, and its record then carries
  // no response text.
  if (entry.resultCode == 0) {
    if (isCDAnet()) {
      log(6, "Creating CDAnet request and response payloads");
      entry.requestPayload = std::make_unique<CPayloadCDAnet>(0, logger(), &cfg, kMain);
      entry.responsePayload = std::make_unique<CPayloadCDAnet>(0, logger(), &cfg, kMain);
    } else {
      log(6, "Creating " + entry.payloadType + " request and response payloads");
      entry.requestPayload = std::make_unique<CPayload>(0, logger(), &cfg, kMain);
      entry.responsePayload = std::make_unique<CPayload>(0, logger(), &cfg, kMain);
    }
  }
  if (entry.resultCode == 0) populateRequest();
  if (entry.resultCode == 0) parseRequest();
  if (entry.resultCode == 0) requestFormat_ = getRequestFormat();
  if (entry.resultCode == 0) translateRequest();

  if (entry.resultCode == 0) {
    // Each pass reconfigures the client first, and a configureSoap failure ends the loop without a
    // call. Only retries advance attempt, so retryLimit 2 allows up to three calls. When retries
    // run out, resultCode keeps the last call's code.
    for (int attempt = 0; attempt <= retryLimit && configureSoap() == 0;) {
      bool retry = false;
      // Cleared so that a retry which succeeds does not carry the previous attempt's error.
      entry.resultCode = 0;
      // The deadline is what tells a receive time-out apart from a disconnect when the client
      // reports -1.
      const std::time_t deadline = std::time(nullptr) + soap_->receiveTimeout();
      PexaTransaction request;
      request.format = requestFormat_;
      request.value = entry.requestPayload->str();
      PexaTransaction response;
      log(6, attempt == 0 ? "Making SOAP call" : "Retrying SOAP call");
      if (soap_->post(entry.endpoint, entry.soapAction, request, &response) != 0) {
        int error = soap_->errorCode();
        // Once mapped to 39, the code takes the fault branch below, which can only add reasons to
        // retry.
        if (error >= 200 && error <= 299) {
          error = 39;  // an HTTP success without a usable SOAP answer
          retry = true;
        }
        // HTTP errors are retried except 401 and 403, the authentication and authorization
        // refusals.
        if (error >= 300 && error <= 599) {
          log(2, getSoapErrorText(kSoapErrorBase + error, "", true));
          if (error != 401 && error != 403) retry = true;
        } else {
          std::string faultClass, faultCode, faultString, faultDetail;
          const std::string faultText = soap_->getSoapFault(&faultClass, &faultCode, &faultString, &faultDetail);
          // A fault of class Server is retried; other fault classes are not, by this test.
          if (util::trim(faultClass) == "Server") retry = true;
          if (!faultText.empty() && logger()) {
            logSoapFaultReport(*logger(), faultClass, faultCode, faultString, faultDetail);
          }
          // -1 after the deadline counts as a read time-out and is retried; before it, it counts
          // as a server disconnect and is not. For example, a 30 s receive time-out and a failure
          // at 31 s give kSoapReadTimeout.
          if (error == -1) {
            if (std::time(nullptr) >= deadline) {
              error = kSoapReadTimeout;
              retry = true;
            } else {
              error = kSoapServerDisconnect;
            }
          } else if (error == 28) {
            retry = true;
          }
          log(2, getSoapErrorText(kSoapErrorBase + error, "", true));
        }
        // Every error, retried or not, becomes the entry's result code through kSoapErrorBase.
        entry.resultCode = getResultCode(kSoapErrorBase + error);
      }
      // A response body is kept only on the final pass; an empty or absent value leaves the
      // response payload as it was.
      if (!retry) {
        if (response.value && !response.value->empty()) entry.responsePayload->str(*response.value);
        break;
      }
      ++attempt;
      // The client is reset between attempts, and configureSoap runs again in the loop's test.
      resetSoap();
    }
  }
  if (entry.resultCode == 0) translateResponse();
  storeResponse();
  dumpMessages();
  // Reset again after the cycle, so the next entry starts from a fresh client.
  resetSoap();
  return entry.resultCode;
}

// Reads the whole request file, strips trailing CR, LF and BEL characters ("ABC\r\n" gives "ABC"),
// and stores the text in the request payload. With no request file, the payload gets an empty
// text.
int CTavrin::populateRequest() {
  log(6, "CTavrin::populateRequest()");
  CSubmissionEntry& entry = *currentEntry_;
  std::string text;
  if (requestFile_ != nullptr) {
    if (std::fseek(requestFile_, 0, SEEK_END) != 0) {
      log(2, getSoapErrorText(static_cast<unsigned long>(errno), "", true));
      entry.resultCode = kResultGeneralError;
      return entry.resultCode;
    }
    const long size = std::ftell(requestFile_);
    if (size < 0) {
      log(2, getSoapErrorText(static_cast<unsigned long>(errno), "", true));
      entry.resultCode = kResultGeneralError;
      return entry.resultCode;
    }
    if (size > kMaxRequestBytes) {
      // Never read a file this size into memory: no request message comes near it.
      log(2, "Input file " + entry.inputPath + " holds " + std::to_string(size) + " bytes, more than the " +
                 std::to_string(kMaxRequestBytes) + " a request may hold");
      entry.resultCode = kResultRequestInvalid;
      return entry.resultCode;
    }
    std::rewind(requestFile_);
    // One extra zero byte ends the buffer, so the assign below can read it as a C string.
    std::vector<char> buffer(static_cast<std::size_t>(size) + 1, '\0');
    errno = 0;
    const std::size_t read = std::fread(buffer.data(), 1, static_cast<std::size_t>(size), requestFile_);
    if (read == static_cast<std::size_t>(size)) {
      text.assign(buffer.data());  // up to the first zero byte
      logWithData(util::formatValue("Read %lu bytes from input file ", static_cast<unsigned long>(text.size())) +
                      entry.inputPath,
                  text.data(), text.size());
    } else {
      // fread need not set errno on a short read; EIO is reported then.
      log(2, getSoapErrorText(static_cast<unsigned long>(errno != 0 ? errno : EIO), "", true));
      entry.resultCode = kResultGeneralError;
    }
  }
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == '\a')) text.pop_back();
  if (entry.resultCode == 0) entry.requestPayload->str(text);
  return entry.resultCode;
}

// Only CDAnet requests are parsed. Every entry leaves with a nonempty officeSequence, which is "0"
// when none was found.
int CTavrin::parseRequest() {
  log(6, "CTavrin::parseRequest");
  CSubmissionEntry& entry = *currentEntry_;
  if (isCDAnet()) {
    auto* payload = static_cast<CPayloadCDAnet*>(entry.requestPayload.get());
    CCDAnetMsg* message = nullptr;
    // message is read only when parse returned 0.
    if (payload->parse() != 0 || (message = payload->getMessage()) == nullptr) {
      log(2, "Invalid payload");
      entry.resultCode = kResultRequestInvalid;
    } else if (message->errorCount() > 0 && config().getInt(kMain, "DetectParseErrors") != 0) {
      entry.resultCode = kResultRequestInvalid;
      log(2, "Input request errors:");
      for (int i = 0; i < message->errorCount(); ++i) {
        int line = 0;
        std::string text, fields;
        const int code = message->errorAt(i, &line, &text, &fields, 'E');
        // snprintf cuts longer error lines to 511 characters.
        char buffer[512];
        if (line > 0) {
          std::snprintf(buffer, sizeof buffer, "  Error: %u, Field Id: %s, Procedure: %d, Message: %s",
                        static_cast<unsigned>(code), fields.c_str(), line, text.c_str());
        } else {
          std::snprintf(buffer, sizeof buffer, "  Error: %u, Field Id: %s, Message: %s", static_cast<unsigned>(code),
                        fields.c_str(), text.c_str());
        }
        log(2, buffer);
      }
      log(2, getSoapErrorText(6012, "", true));
    }
    // A02 is read even from an invalid payload, so the response record can still carry it.
    entry.officeSequence = withoutLeadingZeros(payload->getPropertyStr("A02"));
    // The record is comma separated and its first item is read as a number: a field holding
    // anything but digits (a text that is no message) reports no office sequence number.
    if (entry.officeSequence.find_first_not_of("0123456789") != std::string::npos) entry.officeSequence.clear();
    log(4, "Office sequence number: " + entry.officeSequence);
  }
  if (entry.officeSequence.empty()) entry.officeSequence = "0";
  return entry.resultCode;
}

// Non-CDAnet requests use the upper-cased payload type, so "xml" gives "XML". CDAnet uses "CDANET"
// plus A03 when it is nonzero, so A03 = 4 gives "CDANET4".
std::string CTavrin::getRequestFormat() {
  log(6, "CTavrin::getRequestFormat()");
  if (!isCDAnet()) return util::toUpper(currentEntry_->payloadType);
  const int version = currentEntry_->requestPayload->getPropertyInt("A03");
  return version != 0 ? "CDANET" + std::to_string(version) : "CDANET";
}

// Sets A01 to the destination's Prefix, an empty one too when the key exists, then calls
// generate() for every CDAnet request.
int CTavrin::translateRequest() {
  log(6, "CTavrin::translateRequest()");
  CSubmissionEntry& entry = *currentEntry_;
  if (!isCDAnet()) return entry.resultCode;
  const std::string section = sectionOf(entry);
  std::string prefix = config().getString(section, "Prefix");
  if (!prefix.empty() || config().hasKey(section, "Prefix")) {
    const std::string version = std::to_string(entry.requestPayload->getPropertyInt("A03"));
    // Each %V becomes the A03 version and %%V becomes a literal %V. For example, "P%V-%%V" with
    // version 4 gives "P4-%V".
    for (std::string::size_type k = prefix.find("%V"); k != std::string::npos; k = prefix.find("%V", k + 1)) {
      if (k >= 1 && prefix.compare(k - 1, 3, "%%V") == 0) {
        prefix.erase(k, 1);  // "%%V" is the literal "%V"
      } else {
        prefix.replace(k, 2, version);
      }
    }
    entry.requestPayload->setProperty("A01", prefix);
    log(5, "Set CDAnet prefix field to " + prefix);
  }
  entry.requestPayload->generate();
  return entry.resultCode;
}

// Makes no change; passes resultCode through.
int CTavrin::translateResponse() {
  log(6, "CTavrin::translateResponse()");
  return currentEntry_->resultCode;
}

// Writes "officeSequence,resultCode,extension," plus the response text to the temporary file and
// syncs it, for example "120,0,001,<response>". A write or sync failure turns the result into a
// general error. Nothing is written without a temporary file.
int CTavrin::storeResponse() {
  log(6, "CTavrin::storeResponse()");
  CSubmissionEntry& entry = *currentEntry_;
  if (temporaryFile_ != nullptr) {
    if (entry.officeSequence.empty()) entry.officeSequence = "0";
    std::string record = entry.officeSequence + "," + std::to_string(entry.resultCode) + "," + entry.extension + ",";
    if (entry.responsePayload) record += entry.responsePayload->str();
    int error = 0;
    const std::size_t written = fs_->write(temporaryFile_, record.data(), record.size(), &error);
    // The sync runs only after a full write; error then holds the code of whichever failed.
    if (written != record.size() || (error = fs_->sync(temporaryFile_)) != 0) {
      log(2, "Failure writing to output file " + entry.outputPath);
      if (error != 0) log(2, getSoapErrorText(static_cast<unsigned long>(error), "", true));
      entry.resultCode = kResultGeneralError;
    } else {
      // Marks the temporary file as holding a complete record.
      temporaryFileComplete_ = true;
      logWithData(util::formatValue("Wrote %lu bytes to output file ", static_cast<unsigned long>(record.size())) +
                      entry.outputPath,
                  record.data(), record.size());
    }
  }
  // Counted as a success only after the record step, so a storage failure is not counted.
  if (entry.resultCode == 0) ++transactionsSucceeded_;
  return entry.resultCode;
}

// Writes send_dump.<extension> and recv_dump.<extension> at destinationPath with secrets masked.
// This happens only when dumping is on and both buffers are good, and a failure is logged at level
// 3.
void CTavrin::dumpMessages() {
  CSubmissionEntry& entry = *currentEntry_;
  if (dumpMsgBuffers_ == 0 || !entry.sendBuffer.isGood() || !entry.receiveBuffer.isGood()) return;
  const struct {
    CBufStream& buffer;
    const char* name;
    const char* done;
    const char* failed;
  } dumps[] = {
      {entry.sendBuffer, "send_dump.", "Dumped output message to ", "Failed dumping output message to "},
      {entry.receiveBuffer, "recv_dump.", "Dumped input message to ", "Failed dumping input message to "},
  };
  for (const auto& dump : dumps) {
    const std::string path = destinationPath(entry, dump.name + entry.extension);
    const std::string content = maskSecrets(dump.buffer.str());
    int error = 0;
    std::FILE* file = fs_->createOrReplace(path, &error);
    bool ok = file != nullptr;
    if (ok) {
      ok = fs_->write(file, content.data(), content.size(), &error) == content.size();
      // The file is closed even after a failed write, and ok needs both the write and the close to
      // succeed.
      ok = fs_->close(file) == 0 && ok;
    }
    log(ok ? 5 : 3, (ok ? dump.done : dump.failed) + path);
  }
}

// Data is attached, masked, only at logger level 5 and above; the line itself is logged at level 4
// either way.
void CTavrin::logWithData(const std::string& text, const char* data, std::size_t size) {
  if (logger() == nullptr) return;
  if (logger()->getLevel() >= 5) {
    const std::string masked = maskSecrets(std::string(data, size));
    logger()->log(4, text, masked.data(), masked.size(), 0);
  } else {
    logger()->log(4, text);
  }
}

// Appends sent bytes to the current entry only while dumping is on and an entry is current.
void CTavrin::recordSent(const char* data, std::size_t size) {
  if (dumpMsgBuffers_ != 0 && currentEntry_ != nullptr) currentEntry_->sendBuffer.write(data, static_cast<std::streamsize>(size));
}

void CTavrin::recordReceived(const char* data, std::size_t size) {
  if (dumpMsgBuffers_ != 0 && currentEntry_ != nullptr) {
    currentEntry_->receiveBuffer.write(data, static_cast<std::streamsize>(size));
  }
}
