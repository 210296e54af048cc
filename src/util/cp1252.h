// Windows-1252 and UTF-8. CDAnet text is Windows-1252 bytes; XML on the wire and JSON for people
// are UTF-8. Converting both ways keeps letters such as é and the typographic apostrophe (0x92,
// U+2019) through a round trip.
#pragma once

#include <string>

namespace util {

// Windows-1252 bytes to UTF-8. The five bytes that Windows-1252 leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) become the C1 code points of the
// same value, so that every byte string survives a round trip.
std::string cp1252ToUtf8(const std::string& text);

// UTF-8 to Windows-1252 bytes. A character that Windows-1252 cannot hold
// becomes "?", and so does a malformed UTF-8 sequence (a truncated one gives
// one "?" per byte read).
std::string utf8ToCp1252(const std::string& text);

// The code point of one Windows-1252 byte (the undefined bytes keep their own value).
char32_t cp1252CodePoint(unsigned char byte);

// Appends the UTF-8 form of a code point below 0x10000.
void appendUtf8(std::string& out, char32_t codePoint);

}  // namespace util
