// Whether the CDAnet message of an answer belongs to the claim it came back for: the insurer echoes
// the office sequence number of the request. A request for outstanding responses is the exception
// in every version: its reply carries the answer of an earlier transaction, with that one's number,
// so where answers are signed only a signed RelatesTo binds it.
#pragma once

#include <string>

namespace driver {

// CDAnet transaction code of a request for outstanding responses (versions 2 and 4 alike).
constexpr int kOutstandingResponsesRequestCode = 4;

// The leading fields every CDAnet version shares: prefix, office sequence, version, transaction.
struct CdanetHeader {
  std::string officeSequence;  // without leading zeros ("" for zero)
  int version = 0;
  int transactionCode = 0;
};

// Reads the shared leading fields of a message; false when the text is too short or a numeric field
// holds anything but digits (the text is then no CDAnet message).
bool readCdanetHeader(const std::string& message, CdanetHeader* header);

// "" when the answer's message may be recorded for a request with this office sequence number and
// transaction code, else why not. An answer that is no CDAnet message is not compared.
std::string answerSequenceProblem(const std::string& requestOfficeSequence, int requestTransactionCode,
                                  const std::string& answerMessage);

// Why an answer must carry a signed RelatesTo naming the request, "" when it need not: always with
// requireSignedBinding (the destination's RequireSignedBinding=1); and where the destination
// verifies answers, for a request for outstanding responses, whose reply no office sequence number
// binds to it. requestTransactionCode: 0 when the request is no CDAnet message.
std::string signedRelationReason(bool verifiesAnswers, bool requireSignedBinding, int requestTransactionCode);

}  // namespace driver
