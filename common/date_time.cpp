/*
 * Converts between calendar fields and the day-count value declared in date_time.h. The two
 * private conversions count days from 1970-01-01 in a March-based year, and kEpochOffset shifts
 * that count to the 1899-12-30 base. Encoding clamps the date fields to the years 1 to 9999.
 * Decoding clamps the value to the same calendar, rounds it to a millisecond and splits it into a
 * day and a time of day.
 */
#include "common/date_time.h"

#include <cmath>

namespace kelvra {
namespace {

// Days from 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
int64_t DaysFromEpoch(int64_t y, unsigned m, unsigned d) {
  // Years begin in March here, so January and February belong to the year before and a leap day
  // falls last in its year.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Day of that March-based year: month 3 maps to 0, giving d - 1, and month 1 maps to 10, after
  // the 306 days of March to December.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromEpochDays(int64_t z, int* year, int* month, int* day) {
  // Moves the base from 1970-01-01 to 0000-03-01, the inverse of the - 719468 in DaysFromEpoch.
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  // Back to months 1 to 12; the year is then raised by one for January and February.
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  *year = static_cast<int>(y + (m <= 2));
  *month = static_cast<int>(m);
  *day = static_cast<int>(d);
}

// 1899-12-30 counted from 1970-01-01.
constexpr int64_t kEpochOffset = -25569;

// The calendar the values cover: 1 January 0001 to 31 December 9999.
constexpr int kFirstYear = 1;
constexpr int kLastYear = 9999;
constexpr int64_t kFirstDayNumber = -693593;  // 1 January 0001
constexpr int64_t kLastDayNumber = 2958465;   // 31 December 9999

int Clamp(int value, int low, int high) { return value < low ? low : value > high ? high : value; }

bool IsLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int DaysInMonth(int year, int month) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && IsLeapYear(year)) return 29;
  return kDays[month - 1];
}

}  // namespace

int64_t DayNumberFromCivil(int year, int month, int day) {
  year = Clamp(year, kFirstYear, kLastYear);
  month = Clamp(month, 1, 12);
  // The year and month are clamped first so the day is held to the right month length; 2023-02-30
  // becomes 2023-02-28.
  day = Clamp(day, 1, DaysInMonth(year, month));
  return DaysFromEpoch(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) -
         kEpochOffset;
}

TDateTime EncodeDateTime(const CivilDateTime& c) {
  const double ms_of_day = ((c.hour * 60.0 + c.minute) * 60.0 + c.second) * 1000.0 + c.millisecond;
  return static_cast<double>(DayNumberFromCivil(c.year, c.month, c.day)) + ms_of_day / kMsPerDay;
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second,
                         int millisecond) {
  return EncodeDateTime(CivilDateTime{year, month, day, hour, minute, second, millisecond});
}

CivilDateTime DecodeDateTime(TDateTime value) {
  CivilDateTime c;
  // A NaN or infinite value decodes to the default fields, 1899-12-30 00:00.
  if (!std::isfinite(value)) return c;
  // Clamp to the years 1 to 9999 so the arithmetic cannot overflow.
  constexpr double kFirst = static_cast<double>(kFirstDayNumber);
  constexpr double kLast =
      static_cast<double>(kLastDayNumber + 1) - 1.0 / kMsPerDay;  // 23:59:59.999
  if (value > kLast) value = kLast;
  if (value < kFirst) value = kFirst;
  // Rounded half away from zero; the clamp keeps it far inside 64 bits.
  const double scaled = value * kMsPerDay;
  int64_t total_ms = static_cast<int64_t>(scaled);
  const double fraction = scaled - static_cast<double>(total_ms);
  if (fraction >= 0.5)
    ++total_ms;
  else if (fraction <= -0.5)
    --total_ms;
  // Integer division truncates toward zero, so a negative remainder is moved into the day before:
  // -0.25 gives total_ms -21600000, then day -1 at 18:00, that is 1899-12-29.
  int64_t days = total_ms / 86400000;
  int64_t ms = total_ms % 86400000;
  if (ms < 0) {
    ms += 86400000;
    --days;
  }
  CivilFromEpochDays(days + kEpochOffset, &c.year, &c.month, &c.day);
  c.hour = static_cast<int>(ms / 3600000);
  c.minute = static_cast<int>(ms / 60000 % 60);
  c.second = static_cast<int>(ms / 1000 % 60);
  c.millisecond = static_cast<int>(ms % 1000);
  return c;
}

int64_t DayNumber(TDateTime value) {
  if (!std::isfinite(value)) return 0;
  // Converting a double beyond the range of int64_t is undefined, so the
  // value is held within the calendar first.
  const double day = std::trunc(value);
  // A day outside the calendar returns the nearer end, 1 January 0001 or 31 December 9999.
  if (day < static_cast<double>(kFirstDayNumber)) return kFirstDayNumber;
  if (day > static_cast<double>(kLastDayNumber)) return kLastDayNumber;
  return static_cast<int64_t>(day);
}

}  // namespace kelvra
