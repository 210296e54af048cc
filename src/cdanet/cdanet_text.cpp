// Byte-text helpers for the CDAnet units.
#include "cdanet/cdanet_text.h"

#include <climits>

namespace cdanet_text {

// Copies text and maps each byte through the inline ASCII toUpper, so only a to z change; other
// bytes, including Windows-1252 letters above 127, pass through unchanged.
std::string toUpper(const std::string& text) {
  std::string out(text);
  for (char& c : out) c = toUpper(c);
  return out;
}

// Walks back from the end while the byte is white space. For example, "AB \r\n" gives "AB", and
// empty or all-space text gives "".
std::string trimRight(const std::string& text) {
  std::size_t end = text.size();
  while (end > 0 && isSpace(text[end - 1])) --end;
  return text.substr(0, end);
}

// Every leading zero goes, so "0070" gives "70" and "000" gives an empty string, not "0".
std::string stripLeadingZeros(const std::string& text) {
  std::size_t start = 0;
  while (start < text.size() && text[start] == '0') ++start;
  return text.substr(start);
}

namespace {

// Reads digits from text[pos] into a value bounded by limit; false on no digit
// or when the value would pass the limit.
bool readDigits(const char* text, std::size_t size, std::size_t pos, unsigned long long limit,
                unsigned long long* value) {
  // Fails when pos is past the end or does not start a digit, so a lone sign or a sign followed by
  // a space is not a number.
  if (pos >= size || text[pos] < '0' || text[pos] > '9') return false;
  unsigned long long v = 0;
  for (; pos < size && text[pos] >= '0' && text[pos] <= '9'; ++pos) {
    v = v * 10 + static_cast<unsigned long long>(text[pos] - '0');
    // Checking after each digit keeps v at or below the limit (never above 0xFFFFFFFF) before the
    // next multiply, so v * 10 + 9 cannot wrap. On failure *value is left untouched.
    if (v > limit) return false;
  }
  *value = v;
  return true;
}

// Returns the index of the first non-space byte, or size when every byte is white space.
std::size_t skipSpace(const char* text, std::size_t size) {
  std::size_t pos = 0;
  while (pos < size && isSpace(text[pos])) ++pos;
  return pos;
}

}  // namespace

bool parseLeadingInt(const std::string& text, int* value) { return parseLeadingInt(text.data(), text.size(), value); }

bool parseLeadingInt(const char* text, std::size_t size, int* value) {
  std::size_t pos = skipSpace(text, size);
  bool negative = false;
  if (pos < size && (text[pos] == '+' || text[pos] == '-')) {
    negative = text[pos] == '-';
    ++pos;
  }
  // The negative bound is one larger so "-2147483648" parses: v = 2147483648 is negated through
  // long long to INT_MIN. "2147483648" without a sign fails.
  const unsigned long long limit =
      negative ? static_cast<unsigned long long>(INT_MAX) + 1 : static_cast<unsigned long long>(INT_MAX);
  unsigned long long v = 0;
  if (!readDigits(text, size, pos, limit, &v)) return false;
  *value = negative ? static_cast<int>(-static_cast<long long>(v)) : static_cast<int>(v);
  return true;
}

// No sign is accepted, so "+5" and "-5" fail; "4294967296" fails the 0xFFFFFFFF bound.
bool parseLeadingUnsigned(const std::string& text, unsigned long* value) {
  const std::size_t pos = skipSpace(text.data(), text.size());
  unsigned long long v = 0;
  if (!readDigits(text.data(), text.size(), pos, 0xFFFFFFFFull, &v)) return false;
  *value = static_cast<unsigned long>(v);
  return true;
}

}  // namespace cdanet_text
