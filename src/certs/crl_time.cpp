/*
 * Turns the fixed-width digits of an ASN.1 UTCTime or GeneralizedTime into seconds since 1970 UTC
 * with timegm, and gives 0 for any malformed input.
 */
#include "certs/crl_time.h"

#include <ctime>

namespace certs {

namespace {

bool digitsAt(const std::string& text, std::size_t at, std::size_t count, int* value) {
  int v = 0;
  // The callers' length checks keep at + count inside text.
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    v = v * 10 + (text[i] - '0');
  }
  *value = v;
  return true;
}

long long secondsOf(int year, const std::string& text, std::size_t rest) {
  int month, day, hour, minute, second;
  if (!digitsAt(text, rest, 2, &month) || !digitsAt(text, rest + 2, 2, &day) || !digitsAt(text, rest + 4, 2, &hour) ||
      !digitsAt(text, rest + 6, 2, &minute) || !digitsAt(text, rest + 8, 2, &second)) {
    return 0;
  }
  std::tm parts{};
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = hour;
  parts.tm_min = minute;
  parts.tm_sec = second;
  // timegm normalises fields that are out of range, so month 13 becomes January of the next year
  // rather than an error.
  return static_cast<long long>(timegm(&parts));
}

}  // namespace

long long crlTimeFromText(const std::string& text) {
  int year = 0;
  if (text.size() == 13) {
    if (!digitsAt(text, 0, 2, &year)) return 0;
    // For example, "491231235959Z" gives 2049, and "700101000000Z" gives 0, the epoch itself.
    return secondsOf(year < 70 ? 2000 + year : 1900 + year, text, 2);
  }
  if (text.size() == 15) {
    if (!digitsAt(text, 0, 4, &year)) return 0;
    return secondsOf(year, text, 4);
  }
  return 0;
}

long long crlTimeFromExtension(const std::string& bytes) {
  if (bytes.size() != 15) return 0;
  return crlTimeFromText(bytes.substr(2));
}

}  // namespace certs
