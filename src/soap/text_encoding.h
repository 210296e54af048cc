// Text encoding at the SOAP boundary. CDAnet text is Windows-1252 bytes; the
// XML on the wire is UTF-8. Every message text is converted on its way out and
// back on its way in, so that letters such as é and the typographic apostrophe
// (0x92, U+2019) survive the round trip.
#pragma once

#include <string>

namespace soaptext {

// Windows-1252 bytes to UTF-8. The five bytes that Windows-1252 leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) become the C1 code points of the
// same value, so that every byte string survives a round trip.
std::string cp1252ToUtf8(const std::string& text);

// UTF-8 to Windows-1252 bytes. A character that Windows-1252 cannot hold
// becomes "?", and so does a malformed UTF-8 sequence (a truncated one gives
// one "?" per byte read).
std::string utf8ToCp1252(const std::string& text);

}  // namespace soaptext
