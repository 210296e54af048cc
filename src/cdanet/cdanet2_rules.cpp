// Value rules shared by the version 2 and version 3 layouts.
#include "cdanet/cdanet2_rules.h"

#include "cdanet/cdanet_msg.h"
#include "cdanet/cdanet_text.h"

namespace cdanet2_rules {

using cdanet_text::equalsNoCase;
using cdanet_text::parseLeadingInt;

// Leading white space is skipped here, and trimRight removes the trailing side.
std::string trimBoth(const std::string& text) {
  std::size_t start = 0;
  while (start < text.size() && cdanet_text::isSpace(text[start])) ++start;
  return cdanet_text::trimRight(text.substr(start));
}

// The check fails when no leading integer parses, whatever the number.
bool isNumber(const std::string& text, int number) {
  int value = 0;
  return parseLeadingInt(text, &value) && value == number;
}

// " AB12 " passes, while " AB 12 " holds a space after trimming and returns true.
bool hasEmbeddedSpace(const std::string& text) { return trimBoth(text).find(' ') != std::string::npos; }

// A negative width, or a trimmed text that already fits, returns the whole trimmed text.
std::string truncateRight(const std::string& text, int width) {
  const std::string t = trimBoth(text);
  if (width < 0 || t.size() <= static_cast<std::size_t>(width)) return t;
  return t.substr(t.size() - static_cast<std::size_t>(width));
}

// Ages from 0 to 150 inclusive pass.
bool implausibleAge(const std::string& birthDate) {
  const int age = CCDAnetMsg::ageInYears(birthDate);
  return age < 0 || age > 150;
}

bool placementDateFails(const std::string& answer, const std::string& date) {
  const int days = CCDAnetMsg::daysBeforeToday(date);
  // With N, an empty or all-zero date fails as well as one whose days fall below 0; with other
  // answers only the day count is checked.
  if (equalsNoCase(trimBoth(answer), "N")) return cdanet_text::stripLeadingZeros(date).empty() || days < 0;
  return days < 0;
}

const char* serviceDateProblem(const std::string& date) {
  const int days = CCDAnetMsg::daysBeforeToday(date);
  // The invalid marker is tested first so that it gets its own keyword. Exactly 365 days passes,
  // and 366 gives "more than".
  if (days == kCDAnetInvalidDate) return "invalid";
  if (days < 0) return "future";
  if (days > 365) return "more than";
  return nullptr;
}

std::string emailFlagFromNewer(const std::string& a08) {
  const std::string t = trimBoth(a08);
  if (t.empty()) return "0";
  // The comparison ignores case: "e" gives 1 and "X" gives 2.
  if (equalsNoCase(t, "E")) return "1";
  return "2";
}

std::string placementAnswerFromV4(const std::string& upper, const std::string& lower) {
  std::string answer = trimBoth(upper);
  // Upper "X" with lower "O" gives "Y", and upper "N" stays "N". Upper "X" with an empty lower
  // gives empty, which isUnusablePlacementAnswer rejects.
  if (equalsNoCase(answer, "X")) answer = trimBoth(lower);
  if (equalsNoCase(answer, "X") || equalsNoCase(answer, "O")) answer = "Y";
  return answer;
}

bool isUnusablePlacementAnswer(const std::string& answer) {
  const std::string t = trimBoth(answer);
  return t.empty() || equalsNoCase(t, "X") || equalsNoCase(t, "O");
}

std::string labFeeSum(const std::string& fee1, const std::string& fee2) {
  int a = 0;
  int b = 0;
  if (!parseLeadingInt(fee1, &a)) a = 0;
  if (!parseLeadingInt(fee2, &b)) b = 0;
  // The sum is taken in long long so that two large int fees cannot overflow. Fees "150" and "abc"
  // give "150".
  return std::to_string(static_cast<long long>(a) + b);
}

int repeatCount(const std::string& count, int width) {
  int n = 0;
  if (!parseLeadingInt(count, &n) || n < 0) return 0;
  int most = 0;
  // The loop stops at nine nines, so the cap fits in int. Width 2 caps 250 at 99, and width 0
  // makes every count 0.
  for (int i = 0; i < width && most < 100000000; ++i) most = most * 10 + 9;
  return n < most ? n : most;
}

// Any G42 that does not parse to 4, including an empty one, gives N.
std::string certifiedFlagFromForm(const std::string& g42) { return isNumber(g42, 4) ? "Y" : "N"; }

std::string emailFlagFromMailbox(const std::string& a11) {
  return equalsNoCase(trimBoth(a11), "N") ? "0" : "1";
}

}  // namespace cdanet2_rules
