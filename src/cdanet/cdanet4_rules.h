// Small value tests shared by the version 4 layouts (internal to the cdanet library).
#pragma once

#include <string>

namespace cdanet4_rules {

// The value without white space on either side, in upper case: the form codes compare in.
std::string trimmedUpper(const std::string& raw);

// True when raw starts with a decimal number equal to expected.
bool isNumber(const std::string& raw, int expected);

// The decimal number that starts raw, or fallback when there is none.
int numberOr(const std::string& raw, int fallback);

}  // namespace cdanet4_rules
