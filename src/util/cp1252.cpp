/*
 * Converts between Windows-1252 bytes and UTF-8 through one 32-entry table for the bytes
 * 0x80-0x9F; every other byte below 0x100 is its own code point. Decoding maps each byte and
 * appends its UTF-8 form, while encoding parses UTF-8 by hand and turns malformed or unmappable
 * characters into '?'.
 */
#include "util/cp1252.h"

#include <cstdint>

namespace util {
namespace {

// Code points of the bytes 0x80-0x9F; the undefined bytes map to themselves.
constexpr char32_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98-9F
};

// Only 0x80-0x9F go through the table, indexed by byte minus 0x80: 0x80 reads entry 0 and 0x9F
// entry 31.
char32_t toCodePoint(unsigned char byte) {
  return (byte >= 0x80 && byte <= 0x9F) ? kHighControls[byte - 0x80] : byte;
}

}  // namespace

char32_t cp1252CodePoint(unsigned char byte) { return toCodePoint(byte); }

// Picks one, two or three bytes by range: 0xE9 takes the second branch and gives 0xC3 then 0xA9.
void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

namespace {

char fromCodePoint(char32_t cp) {
  // Code points below 0x80 or from 0xA0 to 0xFF are their own byte; the rest are searched in the
  // table, so the undefined bytes' own values come back unchanged and anything not found becomes
  // '?'.
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<char>(cp);
  for (int i = 0; i < 32; ++i) {
    if (kHighControls[i] == cp) return static_cast<char>(0x80 + i);
  }
  return '?';
}

}  // namespace

std::string cp1252ToUtf8(const std::string& text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (unsigned char c : text) appendUtf8(out, toCodePoint(c));
  return out;
}

std::string utf8ToCp1252(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    int extra = 0;
    char32_t cp = 0;
    if (lead < 0x80) {
      out += static_cast<char>(lead);
      ++i;
      continue;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      extra = 1;
      cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      extra = 2;
      cp = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      extra = 3;
      cp = lead & 0x07;
    } else {
      out += '?';  // continuation byte without a lead, or an invalid lead
      ++i;
      continue;
    }
    int got = 0;
    while (got < extra && i + 1 + got < n) {
      const unsigned char c = static_cast<unsigned char>(text[i + 1 + got]);
      if ((c & 0xC0) != 0x80) break;
      cp = (cp << 6) | (c & 0x3F);
      ++got;
    }
    if (got < extra) {
      // Truncated sequence: the lead and what followed it are replaced, the
      // byte that broke the sequence is read again on its own.
      out.append(static_cast<std::size_t>(got) + 1, '?');
      i += static_cast<std::size_t>(got) + 1;
      continue;
    }
    // A valid four-byte sequence still becomes '?' in fromCodePoint, since no Windows-1252 byte
    // holds it.
    const bool overlong = (extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000);
    const bool invalid = overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF);
    out += invalid ? '?' : fromCodePoint(cp);
    i += static_cast<std::size_t>(extra) + 1;
  }
  return out;
}

}  // namespace util
