/*
 * Checks whether an answer message belongs to its request, using the office sequence number in a
 * fixed-width header. readCdanetHeader cuts the digits after a 12-byte prefix into office
 * sequence, version and transaction code. answerSequenceProblem compares the answer's sequence
 * with the request's. signedRelationReason returns reason text, or empty.
 */
#include "driver/answer_match.h"

namespace driver {

namespace {

// Widths of the leading fields, the same in versions 2, 3 and 4.
constexpr std::string::size_type kPrefixWidth = 12;
constexpr std::string::size_type kOfficeSequenceWidth = 6;
constexpr std::string::size_type kVersionWidth = 2;
constexpr std::string::size_type kTransactionCodeWidth = 2;

bool allDigits(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

std::string withoutLeadingZeros(const std::string& text) {
  const std::string::size_type first = text.find_first_not_of('0');
  return first == std::string::npos ? std::string() : text.substr(first);
}

}  // namespace

// The message must hold at least 22 bytes (12 + 6 + 2 + 2), and each field must be all digits, so
// stoi cannot throw; a sequence of "000042" is stored as "42".
bool readCdanetHeader(const std::string& message, CdanetHeader* header) {
  const std::string::size_type sequenceAt = kPrefixWidth;
  const std::string::size_type versionAt = sequenceAt + kOfficeSequenceWidth;
  const std::string::size_type codeAt = versionAt + kVersionWidth;
  if (message.size() < codeAt + kTransactionCodeWidth) return false;
  const std::string sequence = message.substr(sequenceAt, kOfficeSequenceWidth);
  const std::string version = message.substr(versionAt, kVersionWidth);
  const std::string code = message.substr(codeAt, kTransactionCodeWidth);
  if (!allDigits(sequence) || !allDigits(version) || !allDigits(code)) return false;
  header->officeSequence = withoutLeadingZeros(sequence);
  header->version = std::stoi(version);
  header->transactionCode = std::stoi(code);
  return true;
}

// Empty means no mismatch or nothing judged: outstanding-responses requests and unreadable answer
// headers are skipped. Leading zeros are ignored, so "000007" matches "7", and an all-zero
// sequence is shown as "0".
std::string answerSequenceProblem(const std::string& requestOfficeSequence, int requestTransactionCode,
                                  const std::string& answerMessage) {
  if (requestTransactionCode == kOutstandingResponsesRequestCode) return std::string();
  CdanetHeader answer;
  if (!readCdanetHeader(answerMessage, &answer)) return std::string();
  const std::string expected = withoutLeadingZeros(requestOfficeSequence);
  if (answer.officeSequence == expected) return std::string();
  return "the answer carries office sequence number " + (answer.officeSequence.empty() ? "0" : answer.officeSequence) +
         ", the request " + (expected.empty() ? "0" : expected);
}

// The configured requirement is checked first; otherwise only a verifying caller sending an
// outstanding-responses request gets a reason.
std::string signedRelationReason(bool verifiesAnswers, bool requireSignedBinding, int requestTransactionCode) {
  if (requireSignedBinding) return "RequireSignedBinding=1";
  if (verifiesAnswers && requestTransactionCode == kOutstandingResponsesRequestCode) {
    return "the reply to a request for outstanding responses carries no office sequence number of the request";
  }
  return std::string();
}

}  // namespace driver
