/*
 * Builds and reads the contents of a claim's output file. sendingMarker is written before sending:
 * a zero byte, then the office sequence, then fixed text. responseRecord is the final
 * comma-separated record. classifyClaim reads a file back as not sent, complete or maybe sent.
 */
#include "driver/claim_record.h"

namespace driver {

namespace {

// After the zero byte: the office sequence number first, so that it survives the cut to the length
// of the shortest record.
const char kMarkerText[] = " sending\n";

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// "digits,[-]digits,extension," at the start of content.
bool hasRecordHead(const std::string& content, const std::string& extension) {
  std::string::size_type at = 0;
  const auto digits = [&content, &at]() {
    const std::string::size_type start = at;
    while (at < content.size() && isDigit(content[at])) ++at;
    return at > start;
  };
  if (!digits() || at >= content.size() || content[at++] != ',') return false;
  if (at < content.size() && content[at] == '-') ++at;
  if (!digits() || at >= content.size() || content[at++] != ',') return false;
  // For extension "ABC", content starting "12,-3,ABC," matches, while "12,-3,ABCD," does not.
  return content.compare(at, extension.size() + 1, extension + ",") == 0;
}

}  // namespace

std::string sendingMarker(const std::string& officeSequence) {
  return std::string(1, '\0') + officeSequence + kMarkerText;
}

std::string responseRecord(const std::string& officeSequence, int resultCode, const std::string& extension,
                           const std::string& response) {
  return officeSequence + "," + std::to_string(resultCode) + "," + extension + "," + response;
}

ClaimState classifyClaim(const std::string& content, const std::string& extension, std::string* officeSequence) {
  *officeSequence = "0";
  // Empty content, or content of zero bytes only, counts as not sent.
  if (content.find_first_not_of('\0') == std::string::npos) return ClaimState::kNotSent;
  if (content.find('\0') == std::string::npos && hasRecordHead(content, extension)) return ClaimState::kComplete;
  // Any other content is maybe sent. A leading zero byte followed by digits, as in the marker for
  // sequence 42, gives back "42"; otherwise the sequence stays "0".
  if (content[0] == '\0') {
    std::string::size_type end = 1;
    while (end < content.size() && isDigit(content[end])) ++end;
    if (end > 1) *officeSequence = content.substr(1, end - 1);
  }
  return ClaimState::kMaybeSent;
}

}  // namespace driver
