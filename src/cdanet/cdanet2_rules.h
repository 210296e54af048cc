// Value rules of the version 2 and version 3 transaction layouts: the checks
// that look at more than one character class (ages, dates, embedded spaces)
// and the spellings that change when a message is built from a message of
// version 3 or 4. Pure functions on field texts; the layouts read the fields
// and record the errors.
#pragma once

#include <string>

namespace cdanet2_rules {

// The text without white space on either side.
std::string trimBoth(const std::string& text);

// True when text parses (leading decimal integer) to number.
bool isNumber(const std::string& text, int number);

// True when text, trimmed on both sides, still holds a space: a policy or
// plan number is one word.
bool hasEmbeddedSpace(const std::string& text);

// The last width characters of text trimmed on both sides: a newer message's
// longer identifiers keep their distinguishing end.
std::string truncateRight(const std::string& text, int width);

// True when a YYYYMMDD birth date gives an age below 0 or above 150.
bool implausibleAge(const std::string& birthDate);

// Placement date rule: with the answer N (not an initial placement) the date
// of the earlier placement must be given and not lie in the future; with any
// other answer a given date must not lie in the future or be invalid.
bool placementDateFails(const std::string& answer, const std::string& date);

// Date of service rule: the keyword of the error a date of service records
// ("invalid", "future" or "more than" a year old), or null when it passes.
const char* serviceDateProblem(const std::string& date);

// Version 2 spelling of a newer message's A08: a space (or nothing) is 0,
// E is 1, anything else 2.
std::string emailFlagFromNewer(const std::string& a08);

// Version 2 initial-placement answer from a version 4 message's answers for
// the upper (F15) and lower (F18) jaw: X (not applicable upstairs) takes the
// lower answer, and X or O then count as Y.
std::string placementAnswerFromV4(const std::string& upper, const std::string& lower);

// True for the answers a single initial-placement question cannot take: X, O
// or nothing.
bool isUnusablePlacementAnswer(const std::string& answer);

// The two lab fees of a version 4 procedure line as one fee, in decimal;
// a fee that is no number counts 0.
std::string labFeeSum(const std::string& fee1, const std::string& fee2);

// Repetitions that a count field drives: its leading number, 0 when it is
// none or negative, and never more than a field of width digits can hold.
int repeatCount(const std::string& count, int width);

// Version 2 and 3 G02 (employer certified) from a version 4 G42 (form): Y for
// form 04, else N.
std::string certifiedFlagFromForm(const std::string& g42);

// Version 2 G09 (e-mail flag) from a version 4 A11 (mailbox): 0 for N, else 1.
std::string emailFlagFromMailbox(const std::string& a11);

}  // namespace cdanet2_rules
