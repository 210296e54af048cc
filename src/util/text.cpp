/*
 * Trims and case-maps byte strings by plain byte comparisons, with no locale lookup, so bytes
 * above ASCII are never changed. trim runs trimRight first and then trimLeft on its result.
 */
#include "util/text.h"

namespace util {

namespace {

// The C library's isspace in the "C" locale, independent of the process locale.
bool isWhiteSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A ch of 0 selects the white-space set, so the NUL byte itself can never be trimmed.
bool isTrimmed(char c, char ch) { return ch == 0 ? isWhiteSpace(c) : c == ch; }

}  // namespace

std::string trimRight(const std::string& text, char ch) {
  std::string::size_type end = text.size();
  while (end > 0 && isTrimmed(text[end - 1], ch)) --end;
  return text.substr(0, end);
}

std::string trimLeft(const std::string& text, char ch) {
  std::string::size_type begin = 0;
  while (begin < text.size() && isTrimmed(text[begin], ch)) ++begin;
  return text.substr(begin);
}

std::string trim(const std::string& text, char ch) { return trimLeft(trimRight(text, ch), ch); }

std::string toUpper(const std::string& text) {
  std::string result = text;
  for (char& c : result) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return result;
}

std::string toLower(const std::string& text) {
  std::string result = text;
  for (char& c : result) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return result;
}

}  // namespace util
