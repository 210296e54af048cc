// What the cdanet inspector prints about a parsed CDAnet payload: the JSON object of one message,
// and a table for people. CDAnet text is Windows-1252; everything printed here is UTF-8.
#pragma once

#include <cstddef>
#include <string>

class CPayloadCDAnet;

namespace cdanet_tool {

// Windows-1252 bytes as UTF-8. The five bytes the code page leaves undefined (0x81, 0x8D, 0x8F,
// 0x90, 0x9D) become the control characters of the same number, so nothing is lost.
std::string cp1252ToUtf8(const std::string& bytes);

// The inspect object of a parsed payload that has a message object:
//   {"version":V,"transactionCode":C,"length":N,"fields":[["A01","value"],...],
//    "errors":[{"code":44,"line":0,"fields":"A07","english":"...","french":"..."}],"text":"..."}
// length is the length of the text that was parsed; fields are in message order with their stored
// values, errors in list order, text the text regenerated from the fields (the payload is
// regenerated first). Texts are converted to UTF-8; the JSON library escapes the quote, the backslash
// and the C0 control characters. Ends with a line feed.
std::string renderJson(CPayloadCDAnet& payload, std::size_t length);

// The same facts for people: a heading, one line per field with its dictionary name, the errors in
// English (language 'E') or French ('F'), and the regenerated text.
std::string renderTable(CPayloadCDAnet& payload, std::size_t length, char language);

}  // namespace cdanet_tool
