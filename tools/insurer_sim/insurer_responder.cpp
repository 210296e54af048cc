/*
 * Builds a simulated insurer's reply to one request. The version comes from the fixed header
 * digits, and the request is parsed into a message of that version whose errors decide the
 * response transaction. A fresh message of the same version is then filled by translating from the
 * request. A blank G01 gets the given reference. When the request had errors and the response
 * carries no error group, the errors are written into G05, G06, F07 and G08, and A07 is
 * recomputed.
 */
#include "insurer_sim/insurer_responder.h"

#include <memory>

#include "cdanet/cdanet2_msg.h"
#include "cdanet/cdanet3_msg.h"
#include "cdanet/cdanet4_msg.h"

namespace {

// Header widths shared by every version: A01 12, A02 6, A03 2, A04 2.
constexpr std::size_t kVersionOffset = 18;
// 18 is the offset of A03 (12 + 6) and 22 the whole header (12 + 6 + 2 + 2); a request shorter
// than 22 bytes is refused before any parse.
constexpr std::size_t kHeaderLength = 22;

std::unique_ptr<CCDAnetMsg> messageOfVersion(int version) {
  switch (version) {
    case 2: return std::make_unique<CCDAnet2Msg>();
    case 3: return std::make_unique<CCDAnet3Msg>();
    case 4: return std::make_unique<CCDAnet4Msg>();
    default: return nullptr;
  }
}

std::vector<int> errorCodes(const CCDAnetMsg& message) {
  std::vector<int> codes;
  // Only the error codes are kept; the line, field and text outputs are passed as null.
  for (int i = 0; i < message.errorCount(); ++i) codes.push_back(message.errorAt(i, nullptr, nullptr, nullptr, 'E'));
  return codes;
}

bool isBlank(const std::string& text) { return text.find_first_not_of(' ') == std::string::npos; }

}  // namespace

int insurerResponseCode(int requestCode, bool rejected) {
  switch (requestCode) {
    case 1:
    case 7: return rejected ? 11 : 21;
    case 2: return 12;
    case 3: return rejected ? 13 : 23;
    case 4: return 14;
    case 5: return 15;
    case 6: return 16;
    case 8: return 18;
    case 9: return 19;
    default: return 11;
  }
}

InsurerAnswer answerCdanetRequest(const std::string& request, const std::string& reference) {
  InsurerAnswer answer;
  if (request.size() < kHeaderLength) {
    answer.problem = "message shorter than the CDAnet header";
    return answer;
  }
  const std::string digits = request.substr(kVersionOffset, 2);
  // Only "02", "03" and "04" give a version; anything else is 0, which messageOfVersion turns into
  // null and thus the unknown-version problem.
  answer.version = (digits[0] == '0' && digits[1] >= '2' && digits[1] <= '4') ? digits[1] - '0' : 0;
  std::unique_ptr<CCDAnetMsg> in = messageOfVersion(answer.version);
  std::unique_ptr<CCDAnetMsg> out = messageOfVersion(answer.version);
  if (!in || !out) {
    answer.problem = "unknown CDAnet version \"" + digits + "\"";
    return answer;
  }
  answer.isCdanet = true;

  in->setDirection(-1);
  in->parse(request);
  answer.requestCode = in->getTransactionCode();
  answer.requestErrors = errorCodes(*in);
  // Any recorded request error turns a claim 01 into acknowledgement 11 rather than 21, and a
  // predetermination 03 into 13 rather than 23.
  const bool rejected = !answer.requestErrors.empty();
  answer.responseCode = insurerResponseCode(answer.requestCode, rejected);

  out->setDirection(1);
  out->setTransactionCode(answer.responseCode);
  out->translateFrom(in.get());

  if (out->hasField("G01") && isBlank(out->getFieldValue("G01"))) out->setFieldValue("G01", reference);

  if (rejected && out->errorCount() == 0 && !out->hasField("G06")) {
    // The response layout carries no error group (the engine's rejection
    // applies where one is read): report the errors after the fields read.
    out->setFieldValue("G05", "R");
    out->setFieldInt("G06", static_cast<long long>(answer.requestErrors.size()));
    // Only the acknowledgements 11 and 13 get an F07 line number before each G08 code.
    const bool withLines = answer.responseCode == 11 || answer.responseCode == 13;
    for (int i = 0; i < in->errorCount(); ++i) {
      int line = 0;
      const int code = in->errorAt(i, &line, nullptr, nullptr, 'E');
      if (withLines) out->appendField("F07", std::to_string(line));
      out->appendField("G08", std::to_string(code));
    }
    // A07 holds the message length, which the appended fields have changed.
    out->setFieldInt("A07", out->computedLength());
  }
  answer.text = out->getText();
  answer.reportedErrors = errorCodes(*out);
  return answer;
}
