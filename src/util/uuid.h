// New UUID texts, used as message identifiers of SOAP requests.
#pragma once

#include <string>

namespace util {

// A new random UUID in its standard text form: 32 lower-case hexadecimal digits in groups of
// 8-4-4-4-12 separated by "-", without braces or scheme prefix.
std::string newUuidText();

}  // namespace util
