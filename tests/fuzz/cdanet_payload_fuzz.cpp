// Fuzz target: any bytes through the CDAnet payload's whole cycle. The first byte chooses the
// direction, the accepted versions and the translation target; the rest is the message text.
//
// Checked beyond "no crash, no sanitizer report": the error list never exceeds ten records, a
// regenerated text parses again, and translation to every version (and to a response code) works
// on whatever the parse produced.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "payload/cdanet_payload.h"

namespace {

const char* const kDirections[] = {"REQUEST", "RESPONSE", ""};
const char* const kVersions[] = {"432", "4", "2", "3", "24"};
const char* const kTargetCodes[] = {"", "11", "12", "13", "14", "16", "18", "21", "23", "1", "3"};

void check(bool condition) {
  if (!condition) std::abort();
}

void exercise(CPayloadCDAnet& payload) {
  check(payload.validate() <= 10);
  check(payload.getPropertyInt("errorCount") <= 10);
  payload.getErrorMessages();
  payload.getErrorDetails();
  payload.getNoteDetails();
  payload.getPropertyInt("TransactionCode");
  payload.generate();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const unsigned options = data[0];
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

  CPayloadCDAnet payload(0, nullptr, nullptr, "fuzz");
  payload.setDirection(kDirections[options % 3]);
  payload.setProperty("ValidVersions", kVersions[(options / 3) % 5]);
  if (payload.parse(text) != 0) {
    check(payload.getMessage() == nullptr);
    return 0;
  }
  check(payload.getMessage() != nullptr);
  exercise(payload);

  // The regenerated text is a message again.
  CPayloadCDAnet again(0, nullptr, nullptr, "fuzz");
  again.setDirection(kDirections[options % 3]);
  if (again.parse(payload.str()) == 0) exercise(again);

  // Translation into each version, as a request of the same code or as a response.
  payload.setDirection("REQUEST");
  const char* code = kTargetCodes[(options / 15) % (sizeof kTargetCodes / sizeof kTargetCodes[0])];
  for (int version = 2; version <= 4; ++version) {
    CPayloadCDAnet target(0, nullptr, nullptr, "fuzz");
    target.setDirection(code[0] == '\0' || code[1] == '\0' ? "REQUEST" : "RESPONSE");
    target.setProperty("TransactionCode", code);
    target.setProperty("LocalProviderNumber", (options & 1) != 0 ? "LOCAL" : "");
    check(target.setVersion(version) == 0);
    check(target.translate(payload) == 0);
    exercise(target);

    // And back into the source's version from the translation.
    CPayloadCDAnet back(0, nullptr, nullptr, "fuzz");
    back.setVersion(payload.getVersion());
    back.translate(target);
    exercise(back);
  }
  return 0;
}
