// Calendar arithmetic on CDAnet dates (eight digits, YYYYMMDD) and the one
// place where the engine asks for today's date, so that date rules can be
// checked on a fixed day.
#pragma once

#include <climits>
#include <functional>
#include <string>

struct CDAnetDate {
  int year;
  int month;  // 1-12
  int day;    // 1-31
};

// Returned by cdanetDaysBefore for a date that cannot be read or does not exist.
constexpr int kCDAnetInvalidDate = INT_MIN;

// Today's local date, from the source the program installed. A program that installs no source
// (a tool) gets the local date of the process's own clock.
CDAnetDate cdanetToday();

// Installs where today's date comes from (the driver: its environment's clock; tests: a fixed
// date); an empty function returns to the process's own clock. Not thread-safe: set it before any
// message is in use.
void setCDAnetTodaySource(std::function<CDAnetDate()> source);

namespace platform {
class Env;
}
// The local date of env's wall clock.
CDAnetDate cdanetDateOf(platform::Env& env);

// Age in whole years on today of a birth date. 0 when the text is not exactly
// eight characters, is eight zeros, or a part is not a number. The birthday
// itself counts as not yet reached.
int cdanetAgeInYears(const std::string& date, const CDAnetDate& today);

// Days from date to today: positive for a past date, negative for a future
// one, 0 for eight zeros. kCDAnetInvalidDate for a text shorter than eight
// characters, a part that is not a number, or a day that does not exist.
// Counted in calendar days, so daylight saving time never shifts the result.
int cdanetDaysBefore(const std::string& date, const CDAnetDate& today);
