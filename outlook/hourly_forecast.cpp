/*
 * Turns the day ring's five-minute usage figures into an hourly growth rate and a fill time, and
 * raises or clears an alert from them. NoteDayRingRead and NoteSlotFiled record when each slot was
 * measured, and FreshDaySlots uses that record to blank stale slots. ForecastHourly fits an exact
 * least-squares line through what remains. RunHourlyForecast keeps the result in
 * tHourlyForecastState, logs the forecast and manages the alert. The outlook and alert-memory
 * functions only read or restore that state, so they reflect the latest RunHourlyForecast.
 */
#include "outlook/hourly_forecast.h"

#include "identity/global_settings.h"
#include "os/env.h"
#include "outlook/drive_on_host.h"
#include "outlook/exact_division.h"
#include "report/event_codes.h"
#include "report/event_log.h"
#include "settings/settings.h"
#include "text/text_helpers.h"

namespace kelvra {
namespace {

constexpr int32_t kSlotsPerHour = 12;
constexpr int64_t kSecondsPerSlot = 300;
constexpr int64_t kSecondsPerHour = 3600;
constexpr int64_t kSecondsPerDay = 86400;
// The widest window is the whole ring, so the backwards walk in ForecastHourly never visits a slot
// twice.
constexpr int32_t kMaxWindowHours = kDaySlotCount / kSlotsPerHour;

// Singular only for exactly 1, so 0 and negative counts read as plural, e.g. "0 hours".
std::string Hours(int64_t hours) {
  return FormatGrouped(hours) + (hours == 1 ? " hour" : " hours");
}

// The moment the forecast sees the drive full, to the minute below, as the
// short date and the long time (the time even at midnight), in the local
// time of that moment: a change to or from summer time on the way counts.
std::string FullTimeText(int64_t measured_unix, int64_t seconds_until_full) {
  CivilDateTime full =
      DecodeDateTime(GetEnv()->LocalTimeOf((measured_unix + seconds_until_full) * 1000));
  full.second = 0;
  full.millisecond = 0;
  const TDateTime moment = EncodeDateTime(full);
  const FormatSettings& formats = GetEnv()->Formats();
  return FormatDateTime(formats.ShortDateFormat, moment) + ' ' +
         FormatDateTime(formats.LongTimeFormat, moment);
}

// HoursUntilFull is rounded down, so with AlertHours 6 a fill 6 h 59 min away already holds;
// AlertHours 0 or less never holds.
bool AlertHolds(const HourlyForecast& f, int32_t alert_hours) {
  return alert_hours > 0 && f.HasFullTime && f.HoursUntilFull <= alert_hours;
}

// Why a raised alert no longer holds, for the 50101 line.
std::string WhyNoLonger(const HourlyForecast& f) {
  // Checked in the same order in which HourlyForecastText picks its wording, so the reason matches
  // that pass's forecast line.
  if (f.GrowthPerHour < 1) return "it does not grow";
  if (!f.HasFullTime) return "not full within " + Hours(kMaxForecastHours);
  return "full in about " + Hours(f.HoursUntilFull);
}

}  // namespace

bool ForecastHourly(const std::array<int64_t, kDaySlotCount>& slots, int32_t current_slot,
                    int32_t window_hours, int64_t size, HourlyForecast* out) {
  // On any rejected input out keeps its old value, and RunHourlyForecast then sets Valid false.
  if (window_hours < 1 || window_hours > kMaxWindowHours || current_slot < 0 ||
      current_slot >= kDaySlotCount || size <= 0)
    return false;
  ExactLineFit fit;
  for (int32_t k = 0; k < window_hours * kSlotsPerHour; ++k) {
    // Adding kDaySlotCount before the modulo keeps the index non-negative when the walk crosses
    // midnight: with current_slot 3 and k 5 it gives slot 286 of a 288-slot ring.
    const int32_t slot = (current_slot - k + kDaySlotCount) % kDaySlotCount;
    const int64_t value = slots[static_cast<size_t>(slot)];
    // Zero marks an empty or stale slot (FreshDaySlots writes 0 for those), so it is skipped
    // rather than fitted as a measurement of zero bytes.
    if (value > 0 && value <= size) fit.Add(-k, value);  // offset 0 is now
  }
  if (fit.n < kMinHourlySlots) return false;

  // Slope per slot and value now, each over den.
  const Int128 den = fit.Denominator();
  const Int128 slope_num = fit.SlopeNumerator();
  const Int128 at_now_num = fit.AtZeroNumerator();

  HourlyForecast f;
  f.SlotsPresent = static_cast<int32_t>(fit.n);
  // The slope is per five-minute slot, so multiplying by 12 gives bytes an hour: 50 bytes a slot
  // gives 600. A slope under half a byte an hour rounds to 0 and counts as no growth.
  f.GrowthPerHour = ClampToInt64(RoundDivHalfEven(slope_num * kSlotsPerHour, den));
  if (f.GrowthPerHour >= 1) {
    // (size - value now) / slope per second, with den cancelled out; a
    // growth of at least one byte an hour makes slope_num above 0.
    const Int128 room_num = Int128{size} * den - at_now_num;
    // Integer division truncates, so the time is rounded down, and a value now at or above size
    // gives 0, already full. Example: 1,000 bytes of room at 50 bytes a slot gives 1000 × 300 / 50
    // = 6,000 seconds, HoursUntilFull 1.
    const Int128 seconds = room_num <= 0 ? 0 : room_num * kSecondsPerSlot / slope_num;
    // Beyond kMaxForecastHours no fill time is set, and HasFullTime stays false while
    // GrowthPerHour still reports the growth.
    if (seconds <= Int128{kMaxForecastHours} * kSecondsPerHour) {
      f.HasFullTime = true;
      f.SecondsUntilFull = static_cast<int64_t>(seconds);
      f.HoursUntilFull = f.SecondsUntilFull / kSecondsPerHour;
    }
  }
  *out = f;
  return true;
}

std::string HourlyForecastText(const std::string& drive, int32_t window_hours,
                               const HourlyForecast& f, int64_t measured_unix) {
  const std::string window =
      window_hours == 1 ? "over the last hour" : "over the last " + Hours(window_hours);
  if (f.GrowthPerHour < 1)
    return DriveOnHost(drive) + " does not grow " + window + " (" + FormatGrouped(f.GrowthPerHour) +
           " bytes an hour); no fill time.";
  std::string text =
      DriveOnHost(drive) + " grows " + FormatGrouped(f.GrowthPerHour) + " bytes an hour " + window;
  if (!f.HasFullTime) return text + "; not full within " + Hours(kMaxForecastHours) + ".";
  return text + "; full in about " + Hours(f.HoursUntilFull) + ", at " +
         FullTimeText(measured_unix, f.SecondsUntilFull) + ".";
}

std::string HourlyAlertText(const std::string& drive, const HourlyForecast& f,
                            int64_t measured_unix, int32_t alert_hours) {
  return DriveOnHost(drive) + " will be full in about " + Hours(f.HoursUntilFull) + ", at " +
         FullTimeText(measured_unix, f.SecondsUntilFull) + " (alert at " + Hours(alert_hours) +
         ").";
}

// Same file as before: the record is kept, including every slot filed since, so later reads of the
// ring do not forget them.
void NoteDayRingRead(tDayRingTimes& times, const std::string& file_name) {
  if (!times.File.empty() && times.File == file_name) return;
  // The reset also marks every slot as not filed, because slots filed for another file say nothing
  // about this one.
  times = tDayRingTimes{};
  times.File = file_name;
  Env* env = GetEnv();
  int64_t written_ms = 0;
  // Without a modification time FileTimeKnown stays false, and FreshDaySlots then drops every slot
  // read from the file.
  if (!env->FileModifiedUnixMs(file_name, &written_ms)) return;
  // Whole seconds, rounded down, so that a time of day is never late.
  const int64_t written = written_ms / 1000 - (written_ms % 1000 < 0 ? 1 : 0);
  const CivilDateTime local = DecodeDateTime(env->LocalTimeOf(written * 1000));
  times.FileTimeKnown = true;
  times.FileWrittenUnixSeconds = written;
  times.FileWrittenSecondOfDay = (local.hour * 60 + local.minute) * 60 + local.second;
}

void NoteSlotFiled(tDayRingTimes& times, int32_t slot, int64_t measured_unix) {
  // Out-of-range slots are ignored rather than written.
  if (slot < 0 || slot >= kDaySlotCount) return;
  times.FiledUnixSeconds[static_cast<size_t>(slot)] = measured_unix;
}

std::array<int64_t, kDaySlotCount> FreshDaySlots(const tDayRingTimes& times,
                                                 const std::array<int64_t, kDaySlotCount>& slots,
                                                 int64_t now_unix, int32_t window_hours) {
  const int64_t window_seconds = int64_t{window_hours} * kSecondsPerHour;
  std::array<int64_t, kDaySlotCount> fresh{};
  for (int32_t slot = 0; slot < kDaySlotCount; ++slot) {
    const int64_t value = slots[static_cast<size_t>(slot)];
    if (value <= 0) continue;
    int64_t measured = times.FiledUnixSeconds[static_cast<size_t>(slot)];
    if (measured == tDayRingTimes::kNotFiled) {
      if (!times.FileTimeKnown) continue;
      // The last time of day of the slot at or before the file's last write.
      const int64_t seconds_before =
          ((times.FileWrittenSecondOfDay - int64_t{slot} * kSecondsPerSlot) % kSecondsPerDay +
           kSecondsPerDay) %
          kSecondsPerDay;
      // Example: file last written at 10:00 local (second 36,000) and slot 132 (11:00): (36,000 −
      // 39,600) mod 86,400 = 82,800, so the figure is dated 11:00 the previous day; slot 120
      // (10:00) gets the write moment itself.
      measured = times.FileWrittenUnixSeconds - seconds_before;
    }
    const int64_t age = now_unix - measured;
    // A measurement after now_unix (negative age) is dropped, as is one older than the window; the
    // bound is inclusive, so a figure exactly window_hours old still counts.
    if (age >= 0 && age <= window_seconds) fresh[static_cast<size_t>(slot)] = value;
  }
  return fresh;
}

void RunHourlyForecast(tHourlyForecastState& state, tLog& log, const tSettings& settings,
                       const tDayRingTimes& times, const UsageHistory& history,
                       const std::string& drive, int32_t current_slot, int64_t measured_unix,
                       int64_t size) {
  const int32_t window_hours = settings.ForecastHours;
  // With the forecast off, state stays as the last pass with it on left it.
  if (window_hours <= 0) return;
  // Valid is overwritten every pass; on failure Last, Text and the alert fields keep earlier
  // values, and the outlook hides them through Valid.
  state.Valid = ForecastHourly(FreshDaySlots(times, history.DaySlots, measured_unix, window_hours),
                               current_slot, window_hours, size, &state.Last);
  if (!state.Valid) return;
  const HourlyForecast& f = state.Last;
  state.MeasuredUnixSeconds = measured_unix;
  // 0 means no fill time here, so readers must check HasFullTime first.
  state.FullUnixSeconds = f.HasFullTime ? measured_unix + f.SecondsUntilFull : 0;
  state.Text = HourlyForecastText(drive, window_hours, f, measured_unix);
  LogEvent(log, kCodeHourlyForecast, state.Text);

  const int32_t alert_hours = settings.AlertHours;
  if (AlertHolds(f, alert_hours)) {
    // AlertText follows every forecast that holds, even when the log line below is held back.
    state.AlertText = HourlyAlertText(drive, f, measured_unix, alert_hours);
    const int64_t since_last = measured_unix - state.AlertLoggedUnixSeconds;
    // Repeats are throttled to one line an hour while the alert stays raised; a negative
    // since_last (clock set back) logs again at once.
    if (state.AlertActive && since_last >= 0 && since_last < kSecondsPerHour) return;
    state.AlertActive = true;
    state.AlertLoggedUnixSeconds = measured_unix;
    state.AlertLoggedText = state.AlertText;
    LogEvent(log, kCodeHourlyFillAlert, state.AlertText);
  } else if (state.AlertActive) {
    // Also reached when AlertHours was set to 0 or less, so switching the alert off clears a
    // raised one with a 50101 line.
    state.AlertActive = false;
    LogEvent(log, kCodeHourlyFillAlertCleared,
             DriveOnHost(drive) + " is no longer forecast to be full within " + Hours(alert_hours) +
                 " (" + WhyNoLonger(f) + ").");
  }
}

ForecastOutlook HourlyForecastOutlook(const tHourlyForecastState& state,
                                      const tSettings& settings) {
  ForecastOutlook out;
  // On follows the setting alone, so a valid state left over after a reload switched the forecast
  // off is not shown.
  out.On = settings.ForecastHours > 0;
  out.Valid = out.On && state.Valid;
  if (!out.Valid) return out;
  out.Text = state.Text;
  out.Growth = state.Last.GrowthPerHour;
  out.HasFullTime = state.Last.HasFullTime;
  out.FullUnixSeconds = state.FullUnixSeconds;
  return out;
}

AlertOutlook HourlyAlertOutlook(const tHourlyForecastState& state, const tSettings& settings) {
  AlertOutlook out;
  out.On = settings.AlertHours > 0;
  // Needs AlertHours above 0 as well as a raised alert.
  out.Holds = out.On && state.AlertActive;
  if (out.Holds) out.Text = state.AlertText;
  return out;
}

AlertMemory HourlyAlertMemory(const tHourlyForecastState& state) {
  AlertMemory memory;
  memory.Holds = state.AlertActive;
  // Keeps the time and text of the last logged 30104 line, not the latest AlertText, so a restart
  // throttles against the line actually logged.
  memory.LoggedAt = state.AlertLoggedUnixSeconds;
  memory.Text = state.AlertLoggedText;
  return memory;
}

void RestoreHourlyAlert(tHourlyForecastState& state, const AlertMemory& memory) {
  state.AlertActive = memory.Holds;
  state.AlertLoggedUnixSeconds = memory.LoggedAt;
  state.AlertLoggedText = memory.Text;
  // Until the next pass rewrites AlertText, the outlook shows the last logged sentence; a cleared
  // alert gets none.
  state.AlertText = memory.Holds ? memory.Text : std::string();
}

}  // namespace kelvra
