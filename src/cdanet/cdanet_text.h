// Small byte-text helpers shared by the CDAnet units: ASCII case handling,
// trimming and bounded integer parsing. CDAnet text is Windows-1252 bytes, so
// nothing here depends on the C locale, and no number parse can overflow.
#pragma once

#include <cstddef>
#include <string>

namespace cdanet_text {

// The per-character helpers are inline: the engine calls them for every
// character of every identifier it looks up.
inline char toUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
inline char toLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
std::string toUpper(const std::string& text);

inline bool equalsNoCase(const char* a, std::size_t aLength, const char* b, std::size_t bLength) {
  if (aLength != bLength) return false;
  for (std::size_t i = 0; i < aLength; ++i) {
    if (toUpper(a[i]) != toUpper(b[i])) return false;
  }
  return true;
}
inline bool equalsNoCase(const std::string& a, const std::string& b) {
  return equalsNoCase(a.data(), a.size(), b.data(), b.size());
}
// As above against a NUL-terminated text, with no temporary string.
inline bool equalsNoCase(const std::string& a, const char* b) {
  return equalsNoCase(a.data(), a.size(), b, std::char_traits<char>::length(b));
}

// White space as the C library knows it: space, tab, CR, LF, VT, FF.
inline bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }
std::string trimRight(const std::string& text);
// True when text is empty or white space only (trimRight(text).empty(), without the copy).
inline bool isBlankText(const std::string& text) {
  for (char c : text) {
    if (!isSpace(c)) return false;
  }
  return true;
}
std::string stripLeadingZeros(const std::string& text);

// Parses the decimal integer at the start of text, as "%d" would: leading
// white space skipped, an optional sign, at least one digit, anything after
// the digits ignored. False when there is no number or it does not fit an int.
bool parseLeadingInt(const std::string& text, int* value);
// As above on text[0, size), without a string of it.
bool parseLeadingInt(const char* text, std::size_t size, int* value);

// As parseLeadingInt, without a sign: the number must be non-negative and fit
// an unsigned 32-bit value.
bool parseLeadingUnsigned(const std::string& text, unsigned long* value);

}  // namespace cdanet_text
