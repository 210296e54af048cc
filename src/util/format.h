// Formatting of single values into strings with a "printf" format, for log texts, identifiers and
// numeric properties.
//
// Each call formats one integer, one real number, one text, or two integers. The format is checked
// against the values before anything is formatted: every conversion must fit the kind of its value
// (d i u o x X c for integers, f F e E g G a A for reals, s for texts), the number of conversions
// must equal the number of values, and "*" widths, positional arguments and "%n" are refused. An
// integer is passed to the C library with exactly the type the conversion's length modifier names,
// so "%d", "%ld", "%lu" and "%hhx" are all sound with any integer value. A refused format gives an
// empty string.
#pragma once

#include <cstddef>
#include <string>
#include <type_traits>

namespace util {

namespace format_detail {

struct Arg {
  enum Kind { kSigned, kUnsigned, kReal, kText } kind;
  long long signedValue;
  unsigned long long unsignedValue;
  long double realValue;
  const char* text;
};

template <typename T>
Arg makeArg(T value) {
  static_assert(std::is_arithmetic_v<T>, "formatValue takes integers, reals and texts");
  Arg arg{Arg::kSigned, 0, 0, 0, nullptr};
  if constexpr (std::is_floating_point_v<T>) {
    arg.kind = Arg::kReal;
    arg.realValue = value;
  } else if constexpr (std::is_signed_v<T>) {
    arg.kind = Arg::kSigned;
    arg.signedValue = value;
  } else {
    arg.kind = Arg::kUnsigned;
    arg.unsignedValue = value;
  }
  return arg;
}

std::string formatArgs(const char* format, const Arg* args, std::size_t count);

}  // namespace format_detail

// One integer or one real number.
template <typename T>
std::string formatValue(const char* format, T value) {
  const format_detail::Arg args[] = {format_detail::makeArg(value)};
  return format_detail::formatArgs(format, args, 1);
}

// One text; a null text is formatted as an empty one.
std::string formatValue(const char* format, const char* text);
std::string formatValue(const char* format, const std::string& text);

// Two integers.
template <typename A, typename B>
std::string formatValue(const char* format, A first, B second) {
  static_assert(std::is_integral_v<A> && std::is_integral_v<B>, "two values must be integers");
  const format_detail::Arg args[] = {format_detail::makeArg(first), format_detail::makeArg(second)};
  return format_detail::formatArgs(format, args, 2);
}

}  // namespace util
