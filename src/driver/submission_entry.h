// One request found in a destination directory, carried from its claim to its response record.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "payload/buf_stream.h"
#include "payload/payload.h"

class CSubmissionEntry {
 public:
  CSubmissionEntry(const std::string& destination, const std::string& extension)
      : extension(extension), destination(destination) {}
  CSubmissionEntry(CSubmissionEntry&&) = default;
  CSubmissionEntry& operator=(CSubmissionEntry&&) = default;

  std::string payloadType;
  std::string officeSequence;  // A02 of the request, for the response record
  std::string extension;       // ties together every file of the transaction
  std::string destination;
  std::string inputPath;
  std::string outputPath;
  std::unique_ptr<CPayload> requestPayload;
  std::unique_ptr<CPayload> responsePayload;
  CBufStream receiveBuffer;  // every byte received, when dumping
  CBufStream sendBuffer;     // every byte sent, when dumping
  std::string endpoint;
  std::string soapAction;  // empty: the service's default action
  std::string messageId;   // WS-Addressing MessageID of the attempt under way (or the last); empty: none sent
  std::int32_t resultCode = 0;
  std::int32_t verifyServerCertificate = 1;
  std::int32_t certificateEnvironment = 0;  // test or production certificate
  std::int32_t certificateSignatureHash = 0;
  std::string clientCertificateSerial;
  std::int64_t requestModifiedNs = 0;  // when the request was last changed, as listed
  // For the journal: the claim's row, when it was taken and sent, the attempts made, the time
  // spent in the calls (the MessageID of the last attempt is messageId above).
  std::int64_t journalId = 0;
  std::int64_t takenAtMs = 0;
  std::int64_t sentAtMs = 0;
  int attempts = 0;
  std::int64_t callNs = 0;
};
