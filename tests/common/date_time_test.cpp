/*
 * Checks the day-number calendar. DayNumberFromCivil counts days with 30 December 1899 as day 0,
 * EncodeDateTime adds the time of day as a fraction of a day, and DayNumber and DecodeDateTime map
 * such values back. Every input is held between 1 January of year 1 (day -693593) and 31 December
 * 9999 (day 2958465).
 */
#include "common/date_time.h"

#include <gtest/gtest.h>

#include <string>

namespace kelvra {
namespace {

// Encoding 23:59:59.999 must still give the same day, so DayNumber drops the fraction instead of
// rounding it. Noon adds 0.5 and 06:00 adds 0.25.
TEST(DateTime, DayNumbers) {
  struct Case {
    int year, month, day;
    int64_t number;
  };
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
  // Fields are held at their limits, not carried over. Month 0 gives 18 January 2017 (42736 + 17 =
  // 42753), and day 31 of April gives 30 April (42855). Day 31 of February gives the 28th, or in
  // 2016 the 29th (42429).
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
  // -1.5 gives -1, so the fraction is cut toward zero, not floored. 9.3e18 lies past the int64_t
  // range and is still held at 31 December 9999.
  EXPECT_EQ(DayNumber(-1.5), -1);
  EXPECT_EQ(DayNumber(42843.99), 42843);
}

TEST(DateTime, EncodeDecodeRoundTrip) {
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

}  // namespace
}  // namespace kelvra
