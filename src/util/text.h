// Trimming and case conversion of byte strings.
//
// Bytes are handled one by one with the C library's classification and case mapping of the "C"
// locale, so bytes outside ASCII (Windows-1252 letters of CDAnet texts) pass through unchanged.
#pragma once

#include <string>

namespace util {

// Remove `ch` repeatedly from the right end, the left end, or first the right and then the left end.
// With `ch` equal to 0, white space (blank, tab, line feed, vertical tab, form feed, carriage
// return) is removed instead.
std::string trimRight(const std::string& text, char ch = 0);
std::string trimLeft(const std::string& text, char ch = 0);
std::string trim(const std::string& text, char ch = 0);

// Every byte mapped with toupper / tolower of the "C" locale.
std::string toUpper(const std::string& text);
std::string toLower(const std::string& text);

}  // namespace util
