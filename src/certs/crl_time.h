// Times of a revocation list as seconds since 1970 (UTC).
#pragma once

#include <string>

namespace certs {

// A UTCTime of 13 characters (YYMMDDHHMMSSZ; years 00-69 are 2000-2069, 70-99 are 1970-1999) or a
// GeneralizedTime of 15 (YYYYMMDDHHMMSSZ). Another length, or digits that are not digits, give 0.
// The trailing Z is not examined.
long long crlTimeFromText(const std::string& text);

// The value of the "Next CRL Publish" extension: 15 bytes whose last 13 are a UTCTime (the DER
// header of the embedded time is skipped unread). Another length gives 0.
long long crlTimeFromExtension(const std::string& bytes);

}  // namespace certs
