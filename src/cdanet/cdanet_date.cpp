// CDAnet date arithmetic on the proleptic Gregorian calendar.
#include "cdanet/cdanet_date.h"

#include <ctime>
#include <utility>

#include "cdanet/cdanet_text.h"
#include "platform/env.h"

namespace {

std::function<CDAnetDate()> todaySource;

// Days since 1970-01-01 of a valid civil date (H. Hinnant's algorithm).
long long daysFromCivil(long long y, unsigned m, unsigned d) {
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

bool isLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

bool dayExists(int y, int m, int d) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (m < 1 || m > 12 || d < 1) return false;
  const int last = kDays[m - 1] + (m == 2 && isLeap(y) ? 1 : 0);
  return d <= last;
}

// Reads the year, month and day parts of an eight-character date.
// Each part is read as a number of its own, where it lies.
bool splitDate(const std::string& date, int* y, int* m, int* d) {
  return cdanet_text::parseLeadingInt(date.data(), 4, y) && cdanet_text::parseLeadingInt(date.data() + 4, 2, m) &&
         cdanet_text::parseLeadingInt(date.data() + 6, 2, d);
}

}  // namespace

CDAnetDate cdanetDateOf(platform::Env& env) {
  // Date rules ask for today several times per message: the local date is worked out once per
  // second of the clock and thread.
  thread_local const platform::Env* computedFor = nullptr;
  thread_local std::time_t computedAt = static_cast<std::time_t>(-1);
  thread_local CDAnetDate today{1970, 1, 1};
  const std::time_t now = static_cast<std::time_t>(env.wallNs() / 1000000000LL);
  if (now != computedAt || &env != computedFor) {
    const std::tm local = env.localTime(now);
    today = CDAnetDate{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
    computedAt = now;
    computedFor = &env;
  }
  return today;
}

CDAnetDate cdanetToday() {
  if (todaySource) return todaySource();
  // A program that installed no source: the process's own clock.
  static platform::SystemEnv processEnv;
  return cdanetDateOf(processEnv);
}

void setCDAnetTodaySource(std::function<CDAnetDate()> source) { todaySource = std::move(source); }

int cdanetAgeInYears(const std::string& date, const CDAnetDate& today) {
  if (date.size() != 8 || date == "00000000") return 0;
  int y = 0, m = 0, d = 0;
  if (!splitDate(date, &y, &m, &d)) return 0;
  long long age = static_cast<long long>(today.year) - y;
  if (m > today.month || (m == today.month && d >= today.day)) --age;
  return static_cast<int>(age);
}

int cdanetDaysBefore(const std::string& date, const CDAnetDate& today) {
  if (date.size() < 8) return kCDAnetInvalidDate;
  int y = 0, m = 0, d = 0;
  if (!splitDate(date, &y, &m, &d)) return kCDAnetInvalidDate;
  if (y == 0 && m == 0 && d == 0) return 0;
  if (!dayExists(y, m, d) || !dayExists(today.year, today.month, today.day)) return kCDAnetInvalidDate;
  const long long days = daysFromCivil(today.year, static_cast<unsigned>(today.month), static_cast<unsigned>(today.day)) -
                         daysFromCivil(y, static_cast<unsigned>(m), static_cast<unsigned>(d));
  return static_cast<int>(days);
}
