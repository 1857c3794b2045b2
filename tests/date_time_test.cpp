/*
 * Checks the day-number calendar and the date and time format settings. DayNumberFromCivil,
 * EncodeDateTime, DayNumber and DecodeDateTime are tried on known days, clamped edges and round
 * trips. PatternFromStrftime is checked on how strftime formats become patterns such as
 * dd/mm/yyyy. LoadFormatSettings is checked on the fixed defaults it gives without a usable
 * locale, with ScopedLocaleVariables restoring the environment afterwards.
 */
#include "common/date_time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "os/format_settings.h"

namespace kelvra {
namespace {

TEST(DateTime, DayNumbers) {
  struct Case {
    int year, month, day;
    int64_t number;
  };
  // Day 0 is 30 December 1899, so 1 January 1900 is day 2. Each day from 0 on, re-encoded at
  // 23:59:59.999, must keep its number because the time stays a fraction below 1.
  const Case cases[] = {
      {1899, 12, 30, 0},    {1899, 12, 29, -1},  {1900, 1, 1, 2},
      {2000, 2, 29, 36585}, {2000, 3, 1, 36586}, {2017, 1, 1, 42736},
      {2017, 4, 18, 42843}, {2100, 3, 1, 73110}, {9999, 12, 31, 2958465},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.year) + "-" + std::to_string(c.month) + "-" +
                 std::to_string(c.day));
    EXPECT_EQ(DayNumberFromCivil(c.year, c.month, c.day), c.number);
    if (c.number >= 0) {
      EXPECT_EQ(DayNumber(EncodeDateTime(c.year, c.month, c.day, 23, 59, 59, 999)), c.number);
    }
  }
  EXPECT_DOUBLE_EQ(EncodeDateTime(2017, 1, 1, 12), 42736.5);
  EXPECT_DOUBLE_EQ(EncodeDateTime(2017, 1, 1, 6), 42736.25);
}

// Fields and values outside the calendar are held at its edges instead of
// being converted unchecked (a double beyond int64_t is undefined).
TEST(DateTime, OutOfRangeValuesAreClamped) {
  struct Case {
    int year, month, day;
    int64_t number;
  };
  // Month 13 is held at December (43087 is 18 December 2017) and day 0 at the 1st (42826 is 1
  // April 2017). Year 0 and the INT_MIN fields fall to the floor of -693593, while year 10000 and
  // the INT_MAX fields stop at 2958465.
  const Case cases[] = {
      {2017, 0, 18, 42753},     {2017, 13, 18, 43087},
      {2017, 4, 0, 42826},      {2017, 4, 31, 42855},
      {2017, 2, 31, 42794},     {2016, 2, 31, 42429},
      {0, 1, 1, -693593},       {-2147483647 - 1, -5, -5, -693593},
      {10000, 12, 31, 2958465}, {2147483647, 2147483647, 2147483647, 2958465},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DayNumberFromCivil(c.year, c.month, c.day), c.number)
        << c.year << "-" << c.month << "-" << c.day;
  EXPECT_EQ(DayNumber(1e300), 2958465);
  EXPECT_EQ(DayNumber(-1e300), -693593);
  EXPECT_EQ(DayNumber(9.3e18), 2958465);
  EXPECT_EQ(DayNumber(-1.5), -1);
  EXPECT_EQ(DayNumber(42843.99), 42843);
}

TEST(DateTime, EncodeDecodeRoundTrip) {
  // The 999 and 1 millisecond cases check that a day held in a double keeps millisecond precision
  // up to the year 9999.
  const CivilDateTime cases[] = {
      {2017, 4, 18, 15, 38, 2, 0},     {2017, 4, 18, 15, 38, 2, 999},
      {2017, 4, 18, 23, 59, 59, 999},  {2000, 2, 29, 0, 0, 0, 1},
      {1899, 12, 30, 0, 0, 0, 0},      {2016, 12, 31, 12, 0, 0, 500},
      {9999, 12, 31, 23, 59, 59, 999}, {1970, 1, 1, 0, 0, 0, 0},
  };
  for (const CivilDateTime& c : cases) {
    const CivilDateTime back = DecodeDateTime(EncodeDateTime(c));
    const std::string label = std::to_string(c.year) + "-" + std::to_string(c.month) + "-" +
                              std::to_string(c.day) + " " + std::to_string(c.hour) + ":" +
                              std::to_string(c.minute) + ":" + std::to_string(c.second) + "." +
                              std::to_string(c.millisecond);
    EXPECT_EQ(back.year, c.year) << label;
    EXPECT_EQ(back.month, c.month) << label;
    EXPECT_EQ(back.day, c.day) << label;
    EXPECT_EQ(back.hour, c.hour) << label;
    EXPECT_EQ(back.minute, c.minute) << label;
    EXPECT_EQ(back.second, c.second) << label;
    EXPECT_EQ(back.millisecond, c.millisecond) << label;
  }
}

TEST(DateTime, DecodeKeepsFarMomentsWithinTheCalendar) {
  const CivilDateTime late = DecodeDateTime(1e300);
  EXPECT_EQ(late.year, 9999);
  EXPECT_EQ(late.month, 12);
  EXPECT_EQ(late.day, 31);
  EXPECT_EQ(late.millisecond, 999);
  const CivilDateTime early = DecodeDateTime(-1e300);
  EXPECT_EQ(early.year, 1);
  EXPECT_EQ(early.month, 1);
  EXPECT_EQ(early.day, 1);
}

// %d, %m, %Y, %y, %H, %M and %S become dd, mm, yyyy, yy, hh, nn and ss. A "-" flag, %e or %l drops
// the leading zero, %b becomes mmm, and the E and O modifiers are ignored. Weekday, zone and AM/PM
// conversions give nothing and take the adjacent space with them, and "%%" becomes "%".
TEST(FormatSettings, PatternFromStrftime) {
  struct Case {
    const char* format;
    const char* pattern;
  };
  const Case cases[] = {
      {"%d/%m/%Y", "dd/mm/yyyy"},
      {"%m/%d/%y", "mm/dd/yy"},
      {"%d.%m.%Y", "dd.mm.yyyy"},
      {"%Y-%m-%d", "yyyy-mm-dd"},
      {"%F", "yyyy-mm-dd"},
      {"%D", "mm/dd/yy"},
      {"%-d/%-m/%y", "d/m/yy"},
      {"%e %b %Y", "d mmm yyyy"},
      {"%d//%m//%Ey", "dd//mm//yy"},
      {"%A %d %b %Y", "dd mmm yyyy"},
      {"%T", "hh:nn:ss"},
      {"%H:%M:%S", "hh:nn:ss"},
      {"%OH:%OM:%OS", "hh:nn:ss"},
      {"%H.%M.%S", "hh.nn.ss"},
      {"%r", "hh:nn:ss"},
      {"%I:%M:%S %p", "hh:nn:ss"},
      {"%Z %I:%M:%S %p", "hh:nn:ss"},
      {"%l:%M:%S %p %Z", "h:nn:ss"},
      {"%-H:%M", "h:nn"},
      {"%R", "hh:nn"},
      {"100%%", "100%"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(PatternFromStrftime(c.format), c.pattern) << c.format;
}

// Sets locale variables for one test and puts the old values back.
class ScopedLocaleVariables {
 public:
  // Saves only the variables that are set, so the destructor can tell an empty value from an
  // absent one.
  ScopedLocaleVariables() {
    for (int i = 0; i < kCount; ++i) {
      const char* value = std::getenv(kNames[i]);
      if (value) saved_[i] = value;
    }
  }
  // Writes each saved value back with overwrite on and unsets the rest, leaving the four variables
  // as the constructor found them.
  ~ScopedLocaleVariables() {
    for (int i = 0; i < kCount; ++i) {
      if (saved_[i])
        ::setenv(kNames[i], saved_[i]->c_str(), 1);
      else
        ::unsetenv(kNames[i]);
    }
  }
  // nullptr unsets the variable.
  void Set(const char* lc_all, const char* lc_time, const char* lc_numeric, const char* lang) {
    // The order must match kNames, since values[i] is written to kNames[i].
    const char* values[kCount] = {lc_all, lc_time, lc_numeric, lang};
    for (int i = 0; i < kCount; ++i) {
      if (values[i])
        ::setenv(kNames[i], values[i], 1);
      else
        ::unsetenv(kNames[i]);
    }
  }

 private:
  static constexpr int kCount = 4;
  static constexpr const char* kNames[kCount] = {"LC_ALL", "LC_TIME", "LC_NUMERIC", "LANG"};
  std::optional<std::string> saved_[kCount];
};

// Unset, empty, C, POSIX, C.UTF-8 and an unknown locale name must all give the same defaults,
// including English month abbreviations.
TEST(FormatSettings, DefaultsWithoutARealLocale) {
  struct Case {
    const char* lc_all;
    const char* lc_time;
    const char* lc_numeric;
    const char* lang;
  };
  const Case cases[] = {
      {nullptr, nullptr, nullptr, nullptr},     {"", "", "", ""},
      {"C", nullptr, nullptr, nullptr},         {nullptr, "POSIX", "POSIX", "C"},
      {"C.UTF-8", nullptr, nullptr, "C.UTF-8"}, {nullptr, nullptr, nullptr, "xx_NOWHERE.UTF-8"},
  };
  // Made once outside the loop, so the old values return only when the test ends. Each case sets
  // or unsets all four variables first.
  ScopedLocaleVariables variables;
  for (const Case& c : cases) {
    variables.Set(c.lc_all, c.lc_time, c.lc_numeric, c.lang);
    const FormatSettings settings = LoadFormatSettings();
    SCOPED_TRACE(std::string("LANG=") + (c.lang ? c.lang : "(unset)"));
    EXPECT_EQ(settings.TimeSeparator, ":");
    EXPECT_EQ(settings.ShortDateFormat, "dd/mm/yyyy");
    EXPECT_EQ(settings.LongTimeFormat, "hh:nn:ss");
    EXPECT_EQ(settings.ThousandSeparator, ",");
    EXPECT_EQ(settings.ShortMonthNames[0], "Jan");
    EXPECT_EQ(settings.ShortMonthNames[3], "Apr");
    EXPECT_EQ(settings.ShortMonthNames[11], "Dec");
  }
}

}  // namespace
}  // namespace kelvra
