// The number and date texts: StrToIntZero and the 64-bit conversions agree
// with a plain reference; grouped numbers read back to their value; date
// patterns, date-time texts and day numbers stay within the calendar for
// any moment; and the purge's reading of dates in file names never fails.

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>

#include "common/date_time.h"
#include "common/errors.h"
#include "fuzz/fuzz_support.h"
#include "report/event_log.h"
#include "text/text_helpers.h"

namespace {

using kelvra::fuzzing::Check;

// The integer text rules, written out the long way: blanks, a sign, then
// decimal digits or hexadecimal ones after "$", "x", "X" or "0x".
bool ReferenceInteger(const std::string& text, __int128 min, __int128 max, __int128* value) {
  // Only leading blanks are skipped; a trailing one fails the digit check, so "12 " is refused.
  size_t i = text.find_first_not_of(' ');
  if (i == std::string::npos) return false;
  bool negative = false;
  // At most one sign: "--1" fails because the second '-' is not a digit.
  if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
  int base = 10;
  if (text.compare(i, 1, "$") == 0 || text.compare(i, 1, "x") == 0 ||
      text.compare(i, 1, "X") == 0) {
    base = 16;
    i += 1;
  } else if (text.compare(i, 2, "0x") == 0 && i + 2 < text.size()) {
    base = 16;
    i += 2;
  }
  // A sign or prefix with nothing after it, such as "-" or "$", is refused.
  if (i >= text.size()) return false;
  __int128 magnitude = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) return false;
    magnitude = magnitude * base + digit;
    // Capping at max + 1 keeps the __int128 from overflowing on long texts yet lets the minimum
    // through: "-2147483648" reaches 2^31 and is accepted, while "2147483648" passes here and
    // fails the range test below.
    if (magnitude > max + 1) return false;
  }
  *value = negative ? -magnitude : magnitude;
  return *value >= min && *value <= max;
}

void CheckIntegers(const std::string& text) {
  __int128 expected = 0;
  const bool ok32 = ReferenceInteger(text, std::numeric_limits<int32_t>::min(),
                                     std::numeric_limits<int32_t>::max(), &expected);
  // StrToIntZero must return 0 for every text the reference refuses.
  Check(kelvra::StrToIntZero(text) == (ok32 ? static_cast<int32_t>(expected) : 0),
        "StrToIntZero differs from the reference");
  const bool ok64 = ReferenceInteger(text, std::numeric_limits<int64_t>::min(),
                                     std::numeric_limits<int64_t>::max(), &expected);
  int64_t value = 0;
  // Acceptance must agree as well as the value.
  Check(kelvra::TryStrToInt64(text, &value) == ok64, "TryStrToInt64 accepts otherwise");
  if (ok64) Check(value == static_cast<int64_t>(expected), "TryStrToInt64 differs");
  try {
    const int64_t decimal = kelvra::DecimalToInt64(text);
    Check(ok64 && decimal == static_cast<int64_t>(expected), "DecimalToInt64 differs");
    // DecimalToInt64 may only return for texts of signs and digits, so " 5" and "$10" must throw.
    Check(text.find_first_not_of("+-0123456789") == std::string::npos, "not a plain decimal");
  } catch (const kelvra::EConvertError& e) {
    // Every conversion error must carry a message fit to log.
    Check(kelvra::fuzzing::IsShortCleanMessage(e.what(), 100), "long conversion message");
  }
}

void CheckGrouped(int64_t value) {
  const std::string grouped = kelvra::GroupDigits(value, ",");
  std::string digits;
  size_t run = 0;
  bool first_group = true;
  for (size_t i = 0; i < grouped.size(); ++i) {
    const char c = grouped[i];
    if (c == ',') {
      // The first group holds one to three digits, every later group exactly three; for -1234567,
      // "-1,234,567" gives groups 1, 3, 3.
      Check(run >= 1 && run <= 3 && (first_group || run == 3), "a group of the wrong size");
      first_group = false;
      run = 0;
      continue;
    }
    // The sign is kept in digits but not counted in a group.
    if (c != '-') ++run;
    digits += c;
  }
  // The last group needs three digits unless there was no comma at all.
  Check(run == 3 || (first_group && run >= 1), "last group of the wrong size");
  int64_t back = 0;
  Check(kelvra::TryStrToInt64(digits, &back) && back == value,
        "grouped number reads back otherwise");
}

void CheckMoment(double moment, const std::string& pattern) {
  const kelvra::CivilDateTime c = kelvra::DecodeDateTime(moment);
  Check(c.year >= 1 && c.year <= 9999 && c.month >= 1 && c.month <= 12 && c.day >= 1 &&
            c.day <= 31 && c.hour >= 0 && c.hour < 24 && c.minute >= 0 && c.minute < 60 &&
            c.second >= 0 && c.second < 60 && c.millisecond >= 0 && c.millisecond < 1000,
        "decoded fields out of range");
  const int64_t day = kelvra::DayNumber(moment);
  // DayNumber must land in this range for any double, NaN and infinities included.
  Check(day >= -693593 && day <= 2958465, "day number outside the calendar");
  // The round trip is required only for finite moments strictly inside the range.
  if (std::isfinite(moment) && moment > -693593.0 && moment < 2958465.0) {
    const double back = kelvra::EncodeDateTime(c);
    // 0.6 ms in days plus a relative term: at moment 2,000,000 that term adds 0.002 of a day.
    Check(std::fabs(back - moment) <= 0.6 / kelvra::kMsPerDay + 1e-9 * std::fabs(moment),
          "encode of the decoded moment is off");
  }
  const std::string text = kelvra::FormatDateTime(pattern, moment);
  // An empty pattern may still produce up to 8 bytes.
  Check(text.size() <= pattern.size() * 4 + 8, "pattern text grew out of bounds");
  // The results are unused; these calls only must not crash.
  kelvra::DateTimeText(moment);
  kelvra::FormatGrouped(moment);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kelvra;
  // Calling Memory() first installs the env, so PurgeOldFiles below sees the map and the fake
  // clock.
  fuzzing::MemoryEnv& env = fuzzing::Memory();
  FuzzedDataProvider provider(data, size);
  const int64_t number = provider.ConsumeIntegral<int64_t>();
  // Half the inputs take any double, NaN and infinities included; the rest fall between -1e6 and
  // 4e6.
  const double moment = provider.ConsumeBool() ? provider.ConsumeFloatingPoint<double>()
                                               : provider.ConsumeFloatingPointInRange(-1e6, 4e6);
  const int year = provider.ConsumeIntegral<int>();
  const int month = provider.ConsumeIntegral<int>();
  const int day = provider.ConsumeIntegral<int>();
  // The same text serves as integer text and as date pattern.
  const std::string text = provider.ConsumeRandomLengthString(256);
  const std::string rest = provider.ConsumeRemainingBytesAsString();

  CheckIntegers(text);
  CheckGrouped(number);
  CheckMoment(moment, text);
  // Any year, month and day, negative or huge, must give an in-range day number.
  const int64_t civil = DayNumberFromCivil(year, month, day);
  Check(civil >= -693593 && civil <= 2958465, "civil day number outside the calendar");

  // A file name found by the purge, with any clock.
  env.files.clear();
  // rest may hold any bytes, NULs and '/' included.
  env.files["WOLTRAX" + rest + ".csv"] = "x";
  env.now = moment;
  // The retention count may be negative, and it is the low 32 bits of number.
  PurgeOldFiles("WOLTRAX", "csv", static_cast<int32_t>(number));
  // Later inputs then start from the constructor's clock again.
  env.now = EncodeDateTime(2017, 4, 18, 15, 38, 2);
  return 0;
}
