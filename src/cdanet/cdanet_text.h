// Small byte-text helpers shared by the CDAnet units: ASCII case handling,
// trimming and bounded integer parsing. CDAnet text is Windows-1252 bytes, so
// nothing here depends on the C locale, and no number parse can overflow.
#pragma once

#include <string>

namespace cdanet_text {

char toUpper(char c);
char toLower(char c);
std::string toUpper(const std::string& text);
bool equalsNoCase(const std::string& a, const std::string& b);

// White space as the C library knows it: space, tab, CR, LF, VT, FF.
bool isSpace(char c);
std::string trimRight(const std::string& text);
std::string stripLeadingZeros(const std::string& text);

// Parses the decimal integer at the start of text, as "%d" would: leading
// white space skipped, an optional sign, at least one digit, anything after
// the digits ignored. False when there is no number or it does not fit an int.
bool parseLeadingInt(const std::string& text, int* value);

// As parseLeadingInt, without a sign: the number must be non-negative and fit
// an unsigned 32-bit value.
bool parseLeadingUnsigned(const std::string& text, unsigned long* value);

}  // namespace cdanet_text
