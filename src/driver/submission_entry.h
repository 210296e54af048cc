// One request found in a destination directory, carried from its claim to its response record: its
// files, payloads, result and journal facts.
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
  std::int32_t resultCode = 0;  // the claim's result, as its record gives it
  std::int64_t requestModifiedNs = 0;  // when the request was last changed, as listed
  // For the journal: the claim's row, when it was taken and sent, the attempts made, the time
  // spent in the calls and the WS-Addressing MessageID of the last request built (empty: none).
  // What else an attempt comes to is its own outcome (attempt_outcome.h), never kept here.
  std::int64_t journalId = 0;
  std::int64_t takenAtMs = 0;
  std::int64_t sentAtMs = 0;
  int attempts = 0;
  std::int64_t callNs = 0;
  std::string messageId;
};
