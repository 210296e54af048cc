// What a temporary response file holds at each moment of a claim, and how a file left behind by a
// process that died is read back. The published record is the practice software's format and gets
// no extra bytes; the moments before it are told apart by content that a record never has:
//
//   empty, or only zero bytes    claimed (and space reserved): nothing was sent
//   "\0" + sending marker ...    the request may have gone out; no answer was recorded
//   a record without zero bytes  "seq,code,ext,response": complete, written in one piece
//   anything else                a record cut short (or foreign content): the answer is lost
//
// The record is written over the marker only after the file was cut to the record's length, so a
// record cut short by a crash still holds zero bytes (or the marker) and is never taken as complete.
#pragma once

#include <cstdint>
#include <string>

namespace driver {

enum class ClaimState {
  kNotSent,    // release the claim: the request is processed again
  kMaybeSent,  // answer with the unknown-outcome result, never send again
  kComplete,   // publish the record as it is
};

// Space kept for a record before the request is sent; larger records ask for more when written.
constexpr std::uint64_t kRecordReserveBytes = 64 * 1024;

// The marker written before the first byte of a request goes out.
std::string sendingMarker(const std::string& officeSequence);

// The response record: office sequence number, result code and extension, each followed by a
// comma, then the response message.
std::string responseRecord(const std::string& officeSequence, int resultCode, const std::string& extension,
                           const std::string& response);

// Reads a temporary response file's content; for kMaybeSent, *officeSequence receives the number
// the marker carries ("0" when there is none).
ClaimState classifyClaim(const std::string& content, const std::string& extension, std::string* officeSequence);

}  // namespace driver
