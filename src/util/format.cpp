/*
 * Formats printf-style directives from a counted list of tagged values, refusing rather than
 * guessing. formatArgs copies plain text and "%%", has readConversion parse each directive and
 * formatOne pass the next Arg to snprintf as exactly the type that directive reads. A directive it
 * cannot parse, a value whose kind does not fit, or a mismatch between the number of directives
 * and of values makes the whole result empty. formatValue is the entry point for one text value.
 */
#include "util/format.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sys/types.h>

namespace util {

namespace format_detail {

namespace {

enum class Length { kNone, kChar, kShort, kLong, kLongLong, kMax, kSize, kPtrdiff, kLongDouble };

// One conversion of a format: its text (from "%" to the conversion character) and what it reads.
struct Conversion {
  std::string directive;
  Length length = Length::kNone;
  char conversion = 0;
};

// Reads the conversion that starts at format[pos] == '%'. Returns false for what cannot be
// formatted safely from a fixed argument list: "*" widths, positional "n$" arguments, "%n" and
// conversions this formatter does not pass values to.
bool readConversion(const char* format, std::size_t& pos, Conversion& out) {
  // start marks the '%' so the directive copied at the end includes it; the flags loop tests for
  // the terminator first because strchr also matches the zero that ends its set.
  const std::size_t start = pos++;
  while (format[pos] != 0 && std::strchr("-+ #0'", format[pos]) != nullptr) ++pos;
  while (format[pos] >= '0' && format[pos] <= '9') ++pos;
  if (format[pos] == '.') {
    ++pos;
    while (format[pos] >= '0' && format[pos] <= '9') ++pos;
  }
  // Example: "%-08.3lf" passes flags "-0", width 8 and precision .3, then 'l' sets kLong and 'f'
  // ends the directive, copied whole as "%-08.3lf".
  switch (format[pos]) {
    case 'h':
      ++pos;
      out.length = Length::kShort;
      if (format[pos] == 'h') {
        ++pos;
        out.length = Length::kChar;
      }
      break;
    case 'l':
      ++pos;
      out.length = Length::kLong;
      if (format[pos] == 'l') {
        ++pos;
        out.length = Length::kLongLong;
      }
      break;
    case 'q':
      ++pos;
      out.length = Length::kLongLong;
      break;
    case 'j':
      ++pos;
      out.length = Length::kMax;
      break;
    case 'z':
      ++pos;
      out.length = Length::kSize;
      break;
    case 't':
      ++pos;
      out.length = Length::kPtrdiff;
      break;
    case 'L':
      ++pos;
      out.length = Length::kLongDouble;
      break;
    default:
      break;
  }
  const char c = format[pos];
  // A '*' width, an 'n$' position (stopped at its '$'), 'n', 'p' and any other character outside
  // the set are refused here; c == 0 is tested because strchr would find the terminator.
  if (c == 0 || std::strchr("diouxXcfFeEgGaAs", c) == nullptr) return false;
  out.conversion = c;
  ++pos;
  out.directive.assign(format + start, pos - start);
  return true;
}

template <typename V>
std::string snprintfOne(const std::string& directive, V value) {
  char small[256];
  // n is the full length even when the output was cut, so a result of 256 bytes or more is
  // formatted again into a string of n+1 bytes and the resize drops the terminator's slot. A
  // negative n adds an empty piece while formatting goes on.
  const int n = std::snprintf(small, sizeof small, directive.c_str(), value);
  if (n < 0) return std::string();
  if (static_cast<std::size_t>(n) < sizeof small) return std::string(small, static_cast<std::size_t>(n));
  std::string big(static_cast<std::size_t>(n) + 1, '\0');
  std::snprintf(&big[0], big.size(), directive.c_str(), value);
  big.resize(static_cast<std::size_t>(n));
  return big;
}

// Formats one conversion with its value passed as exactly the type the conversion reads. False
// when the value's kind does not fit the conversion.
bool formatOne(const Conversion& conv, const Arg& arg, std::string& out) {
  const char c = conv.conversion;
  if (c == 's') {
    // With a length such as 'l', printf would read a wide string, so any length is refused.
    if (arg.kind != Arg::kText || conv.length != Length::kNone) return false;
    out += snprintfOne(conv.directive, arg.text);
    return true;
  }
  if (std::strchr("fFeEgGaA", c) != nullptr) {
    if (arg.kind != Arg::kReal) return false;
    // Only 'L' reads a long double; with no length or 'l' printf reads a double, so the value is
    // narrowed, and other lengths are refused.
    if (conv.length == Length::kLongDouble) {
      out += snprintfOne(conv.directive, arg.realValue);
    } else if (conv.length == Length::kNone || conv.length == Length::kLong) {
      out += snprintfOne(conv.directive, static_cast<double>(arg.realValue));
    } else {
      return false;
    }
    return true;
  }
  // Integer conversions: the value in two's complement, then narrowed to the type read.
  if (arg.kind != Arg::kSigned && arg.kind != Arg::kUnsigned) return false;
  // Signed values become their two's-complement bits so every case below narrows one unsigned
  // value.
  const unsigned long long bits = arg.kind == Arg::kSigned
                                      ? static_cast<unsigned long long>(arg.signedValue)
                                      : arg.unsignedValue;
  if (c == 'c') {
    if (conv.length != Length::kNone) return false;
    // Prints the low byte only: 0x141 prints as the byte 0x41.
    out += snprintfOne(conv.directive, static_cast<int>(static_cast<unsigned char>(bits)));
    return true;
  }
  const bool isSignedConversion = c == 'd' || c == 'i';
  switch (conv.length) {
    // Example: -1 with "%hhx" passes UINT_MAX as unsigned int, and printf narrows it to unsigned
    // char, printing "ff".
    case Length::kNone:
    case Length::kShort:
    case Length::kChar:  // short and char values are read from a promoted int
      if (isSignedConversion) {
        out += snprintfOne(conv.directive, static_cast<int>(bits));
      } else {
        out += snprintfOne(conv.directive, static_cast<unsigned int>(bits));
      }
      return true;
    case Length::kLong:
      if (isSignedConversion) {
        out += snprintfOne(conv.directive, static_cast<long>(bits));
      } else {
        out += snprintfOne(conv.directive, static_cast<unsigned long>(bits));
      }
      return true;
    case Length::kLongLong:
      if (isSignedConversion) {
        out += snprintfOne(conv.directive, static_cast<long long>(bits));
      } else {
        out += snprintfOne(conv.directive, bits);
      }
      return true;
    case Length::kMax:
      if (isSignedConversion) {
        out += snprintfOne(conv.directive, static_cast<intmax_t>(bits));
      } else {
        out += snprintfOne(conv.directive, static_cast<uintmax_t>(bits));
      }
      return true;
    // ssize_t comes from sys/types.h and is the signed type passed for 'zd' and 'zi'.
    case Length::kSize:
      if (isSignedConversion) {
        out += snprintfOne(conv.directive, static_cast<ssize_t>(bits));
      } else {
        out += snprintfOne(conv.directive, static_cast<std::size_t>(bits));
      }
      return true;
    case Length::kPtrdiff:
      if (isSignedConversion) {
        out += snprintfOne(conv.directive, static_cast<std::ptrdiff_t>(bits));
      } else {
        out += snprintfOne(conv.directive, static_cast<std::size_t>(bits));
      }
      return true;
    // 'L' applies to floating conversions only, so an integer conversion with it is refused.
    case Length::kLongDouble:
      return false;
  }
  return false;
}

}  // namespace

std::string formatArgs(const char* format, const Arg* args, std::size_t count) {
  if (format == nullptr) return std::string();
  std::string out;
  std::size_t used = 0;
  std::size_t pos = 0;
  while (format[pos] != 0) {
    if (format[pos] != '%') {
      out += format[pos++];
      continue;
    }
    // format[pos + 1] is at worst the terminator, since format[pos] is '%'.
    if (format[pos + 1] == '%') {
      out += '%';
      pos += 2;
      continue;
    }
    Conversion conv;
    // A directive that cannot be read, or one more than the values supplied, empties the result.
    if (!readConversion(format, pos, conv) || used == count) return std::string();
    if (!formatOne(conv, args[used++], out)) return std::string();
  }
  // Values left unread also empty the result, so directives and values must match one for one.
  return used == count ? out : std::string();
}

}  // namespace format_detail

std::string formatValue(const char* format, const char* text) {
  // A null text is formatted as an empty string instead of being passed to %s.
  format_detail::Arg arg{format_detail::Arg::kText, 0, 0, 0, text == nullptr ? "" : text};
  return format_detail::formatArgs(format, &arg, 1);
}

std::string formatValue(const char* format, const std::string& text) {
  return formatValue(format, text.c_str());
}

}  // namespace util
