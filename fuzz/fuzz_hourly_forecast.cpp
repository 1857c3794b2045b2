// The hourly fit, whatever the ring, the slot, the window and the size: no
// overflow (the target runs under UndefinedBehaviorSanitizer), no division
// by zero, no crash, and a forecast within its bounds. Where every figure
// of the window lies between 0 and the drive's size, the forecast is the
// least-squares line worked out here afresh, in another form (x counting
// slots back from now). Its texts and its alert, run at two checks, log
// only clean lines.
//
// Input, read by FuzzedDataProvider: the current slot, the window hours,
// the size, the alert hours, the check's Unix time and the time to the
// next check, then for each slot a kind byte and its figure.

#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>

#include "fuzz/fuzz_support.h"
#include "history/history_store.h"
#include "identity/global_settings.h"
#include "outlook/hourly_forecast.h"
#include "settings/settings.h"

namespace kelvra {
namespace {

using fuzzing::Check;
using Wide = __int128;
using Ring = std::array<int64_t, kDaySlotCount>;

constexpr Wide kMaxSecondsAhead = Wide{kMaxForecastHours} * 3600;
// The clock's Unix seconds from 1970 to the end of year 9999.
constexpr int64_t kLastUnixSecond = 253402300799;

std::string Text(Wide value) {
  if (value == 0) return "0";
  const bool negative = value < 0;
  std::string digits;
  while (value != 0) {
    const int digit = static_cast<int>(value % 10);
    digits.insert(digits.begin(), static_cast<char>('0' + (negative ? -digit : digit)));
    value /= 10;
  }
  return negative ? "-" + digits : digits;
}

// a / b rounded down, and to the nearest with halves to even; b above 0.
Wide Floor(Wide a, Wide b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
Wide NearestEven(Wide a, Wide b) {
  const Wide below = Floor(a, b);
  const Wide twice_rest = 2 * (a - below * b);
  if (twice_rest < b) return below;
  if (twice_rest > b) return below + 1;
  return below % 2 == 0 ? below : below + 1;
}

// A figure for one slot: none, any 64-bit value, or a point near a line,
// so that the fuzzer reaches growing, full and shrinking drives.
int64_t Figure(FuzzedDataProvider& in, int32_t age) {
  switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0:
      return 0;
    case 1:
      return in.ConsumeIntegral<int64_t>();
    default: {
      const int64_t base = in.ConsumeIntegralInRange<int64_t>(0, int64_t{1} << 62);
      const int64_t step =
          in.ConsumeIntegralInRange<int64_t>(-(int64_t{1} << 40), int64_t{1} << 40);
      return base - step * age + in.ConsumeIntegralInRange<int64_t>(-1000, 1000);
    }
  }
}

void CheckAgainstTheLine(const Ring& ring, int32_t current, int32_t hours, int64_t size, bool made,
                         const HourlyForecast& f) {
  const bool shape_ok =
      hours >= 1 && hours <= 24 && current >= 0 && current < kDaySlotCount && size > 0;
  if (!shape_ok) {
    Check(!made, "a forecast for a window, slot or size outside the ring");
    return;
  }
  Wide n = 0, sum_k = 0, sum_kk = 0, sum_y = 0, sum_ky = 0;
  bool within_size = true;
  for (int32_t age = 0; age < hours * 12; ++age) {
    const int64_t y = ring[static_cast<size_t>((current - age + kDaySlotCount) % kDaySlotCount)];
    if (y <= 0) continue;
    if (y > size) within_size = false;
    ++n;
    sum_k += age;
    sum_kk += Wide{age} * age;
    sum_y += y;
    sum_ky += Wide{age} * y;
  }
  if (made) {
    Check(f.SlotsPresent >= kMinHourlySlots && f.SlotsPresent <= n,
          "figures counted: " + std::to_string(f.SlotsPresent) + " of " + Text(n));
    if (f.HasFullTime) {
      Check(f.GrowthPerHour >= 1, "a fill time without growth");
      Check(f.SecondsUntilFull >= 0 && f.SecondsUntilFull <= kMaxSecondsAhead,
            "seconds until full " + std::to_string(f.SecondsUntilFull));
      Check(f.HoursUntilFull == f.SecondsUntilFull / 3600, "hours and seconds disagree");
    }
  }
  if (!within_size) return;  // whether such figures count is the fit's own rule
  Check(made == (n >= kMinHourlySlots), "forecast made with " + Text(n) + " figures");
  if (!made) return;
  Check(f.SlotsPresent == n, "figures counted: " + std::to_string(f.SlotsPresent));
  // Over age k the line falls by the growth per slot: y = now - slope * k.
  const Wide den = n * sum_kk - sum_k * sum_k;
  const Wide slope = sum_k * sum_y - n * sum_ky;     // growth per slot, over den
  const Wide now = sum_y * sum_kk - sum_k * sum_ky;  // value now, over den
  const Wide growth = NearestEven(slope * 12, den);
  const Wide clamped =
      growth > std::numeric_limits<int64_t>::max()   ? std::numeric_limits<int64_t>::max()
      : growth < std::numeric_limits<int64_t>::min() ? std::numeric_limits<int64_t>::min()
                                                     : growth;
  Check(f.GrowthPerHour == clamped,
        "growth " + std::to_string(f.GrowthPerHour) + ", the line says " + Text(growth));
  if (growth < 1) {
    Check(!f.HasFullTime, "a fill time for a drive that does not grow");
    return;
  }
  const Wide room = Wide{size} * den - now;
  const Wide seconds = room <= 0 ? 0 : Floor(room * 300, slope);
  Check(f.HasFullTime == (seconds <= kMaxSecondsAhead), "fill time beyond the horizon or missing");
  if (f.HasFullTime)
    Check(f.SecondsUntilFull == seconds, "seconds until full " +
                                             std::to_string(f.SecondsUntilFull) +
                                             ", the line says " + Text(seconds));
}

}  // namespace
}  // namespace kelvra

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kelvra;
  using namespace kelvra::fuzzing;
  FuzzedDataProvider in(data, size);
  const int32_t current = in.ConsumeIntegralInRange<int32_t>(-1, kDaySlotCount);
  const int32_t hours = in.ConsumeIntegralInRange<int32_t>(-1, 25);
  const int64_t drive_size = in.ConsumeBool()
                                 ? in.ConsumeIntegral<int64_t>()
                                 : in.ConsumeIntegralInRange<int64_t>(0, int64_t{1} << 62);
  const int32_t alert_hours = in.ConsumeIntegralInRange<int32_t>(0, 168);
  const int64_t measured = in.ConsumeIntegralInRange<int64_t>(0, kLastUnixSecond - 400000000);
  const int64_t next = in.ConsumeIntegralInRange<int64_t>(0, 100000);
  Ring ring{};
  for (int32_t age = 0; age < kDaySlotCount && in.remaining_bytes() > 0; ++age)
    ring[static_cast<size_t>((current - age + 2 * kDaySlotCount) % kDaySlotCount)] =
        Figure(in, age);

  HourlyForecast forecast;
  const bool made = ForecastHourly(ring, current, hours, drive_size, &forecast);
  CheckAgainstTheLine(ring, current, hours, drive_size, made, forecast);

  // The texts and the alert, at this check and at the next, into the log.
  MemoryEnv& env = Memory();
  env.files.clear();
  ResetGlobalSettingsForTesting();
  tLog log;
  log.Level = 9;
  log.AppName = "WOLTRAX";
  log.BaseName = "WOLTRAX";
  GlobalSettings.HostName = "SRV1";
  tSettings settings;
  settings.ForecastHours = hours;
  settings.AlertHours = alert_hours;
  UsageHistory history;
  history.DaySlots = ring;
  // Every figure as filed by this process at its age, so that the pass
  // finds the same fresh figures as the fit above.
  tDayRingTimes times;
  for (int32_t age = 0; age < kDaySlotCount; ++age)
    NoteSlotFiled(times, (current - age + 2 * kDaySlotCount) % kDaySlotCount,
                  measured - 300 * int64_t{age});
  tHourlyForecastState state;
  RunHourlyForecast(state, log, settings, times, history, "C", current, measured, drive_size);
  if (made) Check(state.Valid, "the pass's forecast was not kept");
  RunHourlyForecast(state, log, settings, times, history, "C", current, measured + next,
                    drive_size);
  for (const auto& [name, text] : env.files) {
    for (const char c : text) {
      const unsigned char u = static_cast<unsigned char>(c);
      Check(u >= 0x20 || c == '\r' || c == '\n', name + ": control character in the log");
    }
  }
  return 0;
}
