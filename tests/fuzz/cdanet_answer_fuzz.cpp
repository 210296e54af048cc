// Fuzz target: any bytes as the CDAnet message of an insurer's answer, the way the driver meets it:
// through the wire's UTF-8 and back to Windows-1252, its leading fields compared with the request's
// office sequence number, the response record made of it, and the response layouts of the accepted
// versions (the first byte picks them) parsing it and writing it back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "driver/answer_match.h"
#include "driver/claim_record.h"
#include "payload/cdanet_payload.h"
#include "util/cp1252.h"

namespace {

const char* const kVersions[] = {"432", "4", "2", "3", "24"};

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const unsigned options = data[0];
  const std::string wire(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string text = util::utf8ToCp1252(util::cp1252ToUtf8(wire));

  driver::CdanetHeader header;
  if (driver::readCdanetHeader(text, &header)) {
    check(header.officeSequence.find_first_not_of("0123456789") == std::string::npos);
    check(driver::answerSequenceProblem(header.officeSequence, 1, text).empty());
  }
  driver::answerSequenceProblem("100427", (options & 1) != 0 ? driver::kOutstandingResponsesRequestCode : 1, text);
  const std::string record = driver::responseRecord("100427", 0, "001", text);
  check(record.compare(0, 13, "100427,0,001,") == 0);

  CPayloadCDAnet payload(0, nullptr, nullptr, "fuzz");
  payload.setDirection("RESPONSE");
  payload.setProperty("ValidVersions", kVersions[(options / 2) % 5]);
  if (payload.parse(text) == 0) {
    payload.validate();
    payload.getPropertyStr("A02");
    payload.getPropertyInt("TransactionCode");
    payload.getErrorMessages();
    payload.generate();
    CPayloadCDAnet again(0, nullptr, nullptr, "fuzz");
    again.setDirection("RESPONSE");
    again.parse(payload.str());
  }
  return 0;
}
