/*
 * Parses xsd:dateTime values and judges an answer's SOAP header against the request it should
 * answer. judgeAnswerBinding applies its checks in a fixed order: header problem, required signed
 * RelatesTo, RelatesTo match, Expires, then Created. The first check that fails becomes the
 * verdict's problem and ends the judgement. The Timestamp times go through parseXsdDateTime and
 * daysFromCivil. They come out as seconds since 1970 and are compared with the caller's
 * nowSeconds.
 */
#include "soap/answer_binding.h"

#include <cctype>

#include "util/text.h"

namespace {

// Reads `width` digits at text[*at], moving *at past them.
bool digits(const std::string& text, std::string::size_type* at, int width, int* value) {
  if (*at + static_cast<std::string::size_type>(width) > text.size()) return false;
  int number = 0;
  for (int i = 0; i < width; ++i) {
    const char c = text[*at + static_cast<std::string::size_type>(i)];
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    number = number * 10 + (c - '0');
  }
  *at += static_cast<std::string::size_type>(width);
  *value = number;
  return true;
}

bool expect(const std::string& text, std::string::size_type* at, char c) {
  if (*at >= text.size() || text[*at] != c) return false;
  ++*at;
  return true;
}

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
std::int64_t daysFromCivil(int year, int month, int day) {
  // Counts in 400-year eras that start on 1 March, so a leap day falls at the end of its year.
  // Example 1970-01-01: y 1969, era 4, yearOfEra 369, dayOfYear 306, dayOfEra 135080, and 4*146097
  // + 135080 - 719468 = 0.
  const int y = year - (month <= 2 ? 1 : 0);
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yearOfEra = y - era * 400;
  const int dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return static_cast<std::int64_t>(era) * 146097 + dayOfEra - 719468;
}

}  // namespace

bool parseXsdDateTime(const std::string& raw, std::int64_t* seconds) {
  const std::string text = util::trim(raw);
  std::string::size_type at = 0;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  // Fixed widths: the year has exactly four digits and no sign, and every other field has exactly
  // two.
  if (!digits(text, &at, 4, &year) || !expect(text, &at, '-') || !digits(text, &at, 2, &month) ||
      !expect(text, &at, '-') || !digits(text, &at, 2, &day) || !expect(text, &at, 'T') ||
      !digits(text, &at, 2, &hour) || !expect(text, &at, ':') || !digits(text, &at, 2, &minute) ||
      !expect(text, &at, ':') || !digits(text, &at, 2, &second)) {
    return false;
  }
  // Hour 24 and second 60 pass this check and are simply added on, so 24:00:00 counts as midnight
  // of the next day.
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 24 || minute > 59 || second > 60) return false;
  // The fraction's digits are skipped, so the result is in whole seconds; a "." needs at least one
  // digit after it.
  if (at < text.size() && text[at] == '.') {
    ++at;
    const std::string::size_type start = at;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) ++at;
    if (at == start) return false;
  }
  int offsetMinutes = 0;
  if (at < text.size() && text[at] == 'Z') {
    ++at;
  } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    const int sign = text[at] == '-' ? -1 : 1;
    ++at;
    int offsetHours = 0, offsetMins = 0;
    if (!digits(text, &at, 2, &offsetHours) || !expect(text, &at, ':') || !digits(text, &at, 2, &offsetMins) ||
        offsetHours > 14 || offsetMins > 59) {
      return false;
    }
    // Subtracted below: for 12:00:00+02:00 this gives 120, and 7200 seconds come off, which gives
    // 10:00:00 UTC.
    offsetMinutes = sign * (offsetHours * 60 + offsetMins);
  }
  // Any text left after the zone, such as a second zone, rejects the whole value.
  if (at != text.size()) return false;
  *seconds = daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second -
             static_cast<std::int64_t>(offsetMinutes) * 60;
  return true;
}

AnswerBindingVerdict judgeAnswerBinding(const AnswerHeaders& answer, const std::string& requestMessageId,
                                        bool requireSignedRelation, std::int64_t nowSeconds) {
  AnswerBindingVerdict verdict;
  // The notes come first, so they go with every verdict, refusals included.
  if (answer.unsignedRelatesTo) {
    verdict.notes.push_back("the answer's RelatesTo is not among its signed parts; it does not bind the answer");
  }
  if (answer.unsignedTimestamp) {
    verdict.notes.push_back("the answer's Timestamp is not among its signed parts; it does not bind the answer");
  }
  if (!answer.problem.empty()) {
    verdict.problem = answer.problem;
    return verdict;
  }
  // The missing request MessageID is reported before the signature, and the signature before the
  // RelatesTo.
  if (requireSignedRelation) {
    std::string missing;
    if (requestMessageId.empty()) {
      missing = "the request carried no MessageID for a signed RelatesTo to name";
    } else if (!answer.signedAnswer) {
      missing = "the answer is not signed, so no signed RelatesTo names the request " + requestMessageId;
    } else if (!answer.relatesTo) {
      missing = std::string("the answer carries no signed RelatesTo") +
                (answer.unsignedRelatesTo ? " (only an unsigned one)" : "") + " naming the request " + requestMessageId;
    }
    if (!missing.empty()) {
      verdict.problem = missing;
      verdict.signedRelationMissing = true;
      return verdict;
    }
  }
  // Without the requirement, an absent RelatesTo or an empty request MessageID skips this
  // comparison. Only the header's value is trimmed.
  if (answer.relatesTo && !requestMessageId.empty() && util::trim(*answer.relatesTo) != requestMessageId) {
    verdict.problem = "the answer relates to message " + util::trim(*answer.relatesTo) + ", not to the request " +
                      requestMessageId;
    return verdict;
  }
  if (answer.expires) {
    std::int64_t expires = 0;
    if (!parseXsdDateTime(*answer.expires, &expires)) {
      verdict.problem = "the answer's Timestamp Expires \"" + *answer.expires + "\" is not a time";
      return verdict;
    }
    // An Expires equal to now already counts as expired.
    if (expires <= nowSeconds) {
      verdict.problem = "the answer's Timestamp expired at " + util::trim(*answer.expires);
      return verdict;
    }
  }
  if (answer.created) {
    std::int64_t created = 0;
    if (!parseXsdDateTime(*answer.created, &created)) {
      verdict.problem = "the answer's Timestamp Created \"" + *answer.created + "\" is not a time";
      return verdict;
    }
    // With now at 1000, a Created of 1300 passes and one of 1301 is refused.
    if (created > nowSeconds + kAnswerClockSkewSeconds) {
      verdict.problem = "the answer's Timestamp was created at " + util::trim(*answer.created) + ", more than " +
                        std::to_string(kAnswerClockSkewSeconds / 60) + " minutes ahead of this clock";
      return verdict;
    }
  }
  return verdict;
}

std::string answerBindingProblem(const AnswerHeaders& answer, const std::string& requestMessageId,
                                 std::int64_t nowSeconds) {
  // Keeps only the problem; the notes and signedRelationMissing are dropped.
  return judgeAnswerBinding(answer, requestMessageId, false, nowSeconds).problem;
}
