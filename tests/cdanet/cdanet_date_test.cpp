// Date rules on a fixed "today": age in years and days before today, with the
// invalid-date marker, leap years and the test seam for today's date.
#include "cdanet/cdanet_date.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <string>

#include "cdanet/cdanet_msg.h"

namespace {

const CDAnetDate kToday = {2024, 6, 15};

TEST(CDAnetDate, AgeInYears) {
  struct Case {
    const char* date;
    int age;
  } cases[] = {
      {"20000615", 23},  // the birthday itself counts as not yet reached
      {"20000614", 24}, {"20000616", 23}, {"20000515", 24}, {"20000715", 23},
      {"20240615", -1}, {"20300101", -6}, {"18740101", 150},
      {"00000000", 0},   // no date
      {"2000061", 0},    {"200006150", 0}, {"", 0},
      {"abcd0615", 0},   {"2000xx15", 0},  {"200006yy", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(cdanetAgeInYears(c.date, kToday), c.age) << c.date;
}

TEST(CDAnetDate, DaysBeforeToday) {
  struct Case {
    const char* date;
    int days;
  } cases[] = {
      {"20240616", -1}, {"20240615", 0}, {"20240614", 1},
      {"20230615", 366},                       // across 29 February 2024
      {"20240101", 166},                       // winter date, summer today: no hour lost
      {"20240229", 107},
      {"20250615", -365},
      {"19700101", 19889},
      {"2024061599", 0},                       // only the first eight characters count
      {"00000000", 0},
      {"20240230", kCDAnetInvalidDate},        // 30 February
      {"20230229", kCDAnetInvalidDate},        // not a leap year
      {"20240431", kCDAnetInvalidDate},
      {"20241301", kCDAnetInvalidDate},
      {"20240600", kCDAnetInvalidDate},
      {"20240015", kCDAnetInvalidDate},
      {"00000001", kCDAnetInvalidDate},
      {"2024061", kCDAnetInvalidDate},
      {"", kCDAnetInvalidDate},
      {"abcd0101", kCDAnetInvalidDate},
      {"2024  15", kCDAnetInvalidDate},
  };
  for (const Case& c : cases) EXPECT_EQ(cdanetDaysBefore(c.date, kToday), c.days) << c.date;
  // Century rules: 2000 was a leap year, 1900 was not.
  EXPECT_EQ(cdanetDaysBefore("20000229", CDAnetDate{2000, 3, 1}), 1);
  EXPECT_EQ(cdanetDaysBefore("19000229", CDAnetDate{1900, 3, 1}), kCDAnetInvalidDate);
}

TEST(CDAnetDate, TodaySeamDrivesTheMessageHelpers) {
  setCDAnetTodaySource([] { return kToday; });
  const CDAnetDate today = cdanetToday();
  EXPECT_EQ(today.year, 2024);
  EXPECT_EQ(today.month, 6);
  EXPECT_EQ(today.day, 15);
  EXPECT_EQ(CCDAnetMsg::daysBeforeToday("20240616"), -1);
  EXPECT_EQ(CCDAnetMsg::daysBeforeToday("20240615"), 0);
  EXPECT_EQ(CCDAnetMsg::daysBeforeToday("20240230"), kCDAnetInvalidDate);
  EXPECT_EQ(CCDAnetMsg::ageInYears("20000615"), 23);

  setCDAnetTodaySource(nullptr);
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const CDAnetDate real = cdanetToday();
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  // Back on the system clock: the local date, or the next day if midnight passed meanwhile.
  const int days = cdanetDaysBefore(buf, real);
  EXPECT_TRUE(days == 0 || days == 1) << buf;
}

}  // namespace
