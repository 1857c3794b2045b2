#pragma once
// The hourly forecast: a straight line fitted by least squares through the
// day ring's figures of the last ForecastHours hours, and the moment at which
// that line reaches the drive's size; with AlertHours, an alert while that
// moment is near. It catches a drive that fills within hours, long before
// two daily averages differ. Each drive has its own state; one thread at a
// time, no lock.

#include <array>
#include <cstdint>
#include <limits>
#include <string>

#include "common/date_time.h"
#include "history/history_store.h"
#include "identity/global_settings.h"
#include "outlook/alert_state_file.h"
#include "outlook/pass_outcome.h"
#include "settings/settings.h"

namespace kelvra {

// A line through fewer figures than this says nothing.
constexpr int32_t kMinHourlySlots = 6;
// Forecasts further out than this many hours give no fill time: a line
// through at most one day of figures says nothing about next year.
constexpr int64_t kMaxForecastHours = 8760;

struct HourlyForecast {
  int32_t SlotsPresent = 0;   // ring figures that the line was fitted through
  int64_t GrowthPerHour = 0;  // slope in bytes an hour, to the nearest whole byte, halves to even
  bool HasFullTime = false;   // growing by 1 byte an hour or more, full within kMaxForecastHours
  int64_t SecondsUntilFull =
      0;                       // with a fill time: from the current slot, rounded down; 0 when full
  int64_t HoursUntilFull = 0;  // with a fill time: SecondsUntilFull / 3600, rounded down
};

// Fits the line through the figures (entries above 0, and not above size:
// a figure larger than the drive is no measurement of it) of the
// window_hours x 12 slots that end with current_slot, walking back across
// midnight, so that slot current_slot - k (modulo 288) lies k x 5 minutes
// before now. x is that offset, so the line's value now is its intercept,
// and the time until full is (size - that value) / slope, worked out exactly
// in 128-bit integers. False, with out untouched, when fewer than
// kMinHourlySlots figures are present, window_hours is not 1 to 24,
// current_slot is not 0 to 287 or size is 0 or less.
bool ForecastHourly(const std::array<int64_t, kDaySlotCount>& slots, int32_t current_slot,
                    int32_t window_hours, int64_t size, HourlyForecast* out);

// The 60101 text of a forecast made at measured_unix (Unix seconds; the
// time of full is told in local time), e.g.
// "Drive 'C' on SRV1 grows 52,428,800 bytes an hour over the last 6 hours;
// full in about 5 hours, at 18/04/2017 20:38:00."
std::string HourlyForecastText(const std::string& drive, int32_t window_hours,
                               const HourlyForecast& forecast, int64_t measured_unix);

// The 30104 text of a forecast that holds at alert_hours.
std::string HourlyAlertText(const std::string& drive, const HourlyForecast& forecast,
                            int64_t measured_unix, int32_t alert_hours);

// When the figures of the day ring were measured, as far as this process
// knows. The ring keeps times of day, not dates: after the service was
// stopped, the slots of the hours it missed still hold figures of an
// earlier day, which a fit would take for the latest ones. A slot this
// process filed was measured when it filed it. For a slot read from the
// ring file, the file's modification time before this process first wrote
// it bounds the measurement: it was at the latest the last time of day of
// the slot at or before that moment (a slot whose time of day lies after
// the file's last write is at least that much of a day older).
struct tDayRingTimes {
  std::string File;            // the day-ring file the record is for; empty before the first pass
  bool FileTimeKnown = false;  // the file stood there when the record began
  int64_t FileWrittenUnixSeconds = 0;  // its modification time then, rounded down
  int32_t FileWrittenSecondOfDay = 0;  // the local time of day of that moment, in seconds
  // Unix time at which this process filed each slot; kNotFiled for the
  // slots it has not filed.
  std::array<int64_t, kDaySlotCount> FiledUnixSeconds;
  static constexpr int64_t kNotFiled = std::numeric_limits<int64_t>::min();
  tDayRingTimes() { FiledUnixSeconds.fill(kNotFiled); }
};

// The pass calls this before it reads the day-ring file. At the first call,
// and whenever the ring's file is another one than before, it begins the
// record anew: the file's modification time (through the Env) and its
// local time of day, and no slot filed yet. Never raises but for running
// out of memory.
void NoteDayRingRead(tDayRingTimes& times, const std::string& file_name);

// The pass calls this when it files its figure in slot at measured_unix.
void NoteSlotFiled(tDayRingTimes& times, int32_t slot, int64_t measured_unix);

// DaySlots with only the figures measured within the window_hours hours
// before now_unix (and not after it); every other entry is 0. Slots filed by
// this process count from when they were filed, slots read from the file
// from the latest moment the file's modification time allows; without a
// file time no slot read from the file counts.
std::array<int64_t, kDaySlotCount> FreshDaySlots(const tDayRingTimes& times,
                                                 const std::array<int64_t, kDaySlotCount>& slots,
                                                 int64_t now_unix, int32_t window_hours);

struct tHourlyForecastState {
  bool Valid = false;  // the latest pass with a known size had enough figures
  HourlyForecast Last;
  int64_t MeasuredUnixSeconds = 0;  // when the drive was measured for Last
  int64_t FullUnixSeconds = 0;      // with a fill time: Unix time at which Last sees the drive full
  std::string Text;                 // with Valid: Last's 60101 text
  bool AlertActive = false;         // 30104 logged and 50101 not yet
  int64_t AlertLoggedUnixSeconds = 0;  // Unix time of the latest 30104 line
  std::string AlertText;               // with AlertActive: the 30104 text of the latest forecast
  std::string AlertLoggedText;         // the text of the latest 30104 line
};

// With ForecastHours above 0, at every pass whose drive could be queried
// (size above 0): forecasts from the fresh figures of DaySlots (those that
// FreshDaySlots keeps) and logs 60101. With AlertHours above 0, logs 30104
// when the hours until full are at most AlertHours and the alert is not
// raised, and again while it holds once an hour or more has passed since its
// last line (or the clock went back); logs 50101 once when a raised alert no
// longer holds. A pass without a size, or with too few fresh figures, logs
// nothing, keeps the alert as it is and leaves Valid false. measured_unix is
// the Unix time of the pass's measurement.
// The forecast reads settings' ForecastHours and AlertHours and the figures
// of history.DaySlots that times keeps fresh; logs to log; keeps its result
// in state.
void RunHourlyForecast(tHourlyForecastState& state, tLog& log, const tSettings& settings,
                       const tDayRingTimes& times, const UsageHistory& history,
                       const std::string& drive, int32_t current_slot, int64_t measured_unix,
                       int64_t size);

// The forecast and its alert as they stand after the pass's
// RunHourlyForecast: on with ForecastHours (and AlertHours) above 0, with
// the texts of the latest forecast that had enough figures.
ForecastOutlook HourlyForecastOutlook(const tHourlyForecastState& state, const tSettings& settings);
AlertOutlook HourlyAlertOutlook(const tHourlyForecastState& state, const tSettings& settings);

// The hourly fill alert's lasting state, and its return from the alert
// state file: a restart then logs no 30104 within the hour of the last one,
// and 50101 once when the alert no longer holds.
AlertMemory HourlyAlertMemory(const tHourlyForecastState& state);
void RestoreHourlyAlert(tHourlyForecastState& state, const AlertMemory& memory);

}  // namespace kelvra
