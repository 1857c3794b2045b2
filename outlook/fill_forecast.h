#pragma once
// The fill forecast: a straight line fitted by least squares through the
// daily averages of the last ForecastDays days, and the day on which that
// line reaches the drive's size. Service thread only; no lock.

#include <array>
#include <cstdint>
#include <string>

#include "history/history_store.h"
#include "identity/global_settings.h"
#include "outlook/alert_state_file.h"
#include "outlook/pass_outcome.h"
#include "settings/settings.h"

namespace kelvra {

// Forecasts further out than this many days give no date.
constexpr int64_t kMaxForecastDays = 36500;

struct FillForecast {
  int32_t DaysPresent = 0;    // daily averages that the line was fitted through
  int64_t GrowthPerDay = 0;   // slope in bytes a day, to the nearest whole byte, halves to even
  bool HasFillDate = false;   // growing by 1 byte a day or more, full within kMaxForecastDays
  int64_t DaysUntilFull = 0;  // with a date: days from today, rounded down; 0 when already full
  int64_t FullDay = 0;        // with a date: day number today + DaysUntilFull
};

// Fits the line through the entries of averages (entry i is day base_day + i,
// present when above 0) whose day lies in the window_days days that end with
// today; days after today and before the window are ignored, and so are
// averages above size, which no measurement of the drive gives. x is the day
// counted from today, so the line's value at today is its intercept, and the
// days until full are (size - that value) / slope, worked out exactly in
// 128-bit integers. False, with out untouched, when fewer than 3 days are
// present, window_days is below 3 or size is 0 or less.
bool ForecastFill(const std::array<int64_t, kDailyAvgCount>& averages, int32_t base_day,
                  int64_t today, int32_t window_days, int64_t size, FillForecast* out);

// The 60100 text of a forecast: the growth per day over the window and,
// with a date, the days until full and the date.
std::string FillForecastText(const std::string& drive, int32_t window_days,
                             const FillForecast& forecast);

// Whether a forecast raises the fill alert at alert_days (0: off), and the
// 30101 text it then gives.
bool FillAlertHolds(const FillForecast& forecast, int32_t alert_days);
std::string FillAlertText(const std::string& drive, const FillForecast& forecast,
                          int32_t alert_days);

struct tFillForecastState {
  int64_t LastDay = 0;  // day number of the last forecast; 0 before the first
  bool Valid = false;   // the last forecast had enough days
  FillForecast Last;
  std::string Text;            // with Valid: Last's 60100 text
  bool AlertHolds = false;     // with Valid: Last raised the fill alert at the AlertDays of its day
  std::string AlertText;       // with AlertHolds: Last's 30101 text
  int64_t AlertLoggedDay = 0;  // day number of the last 30101 line
  std::string AlertLoggedText;  // the text of that line
};

// With ForecastDays above 0, at the first call after start and the first
// call of each day: forecasts from DailyAvg and BaseDay, then logs 60100
// (the growth per day and, with a date, the days until full and the date)
// and, when AlertDays is above 0 and the drive is full within that many
// days, 30101 unless 30101 was logged already that day (also before a
// restart, through the alert state file). A forecast without enough days
// logs nothing. The pass calls it only after it recorded today's average
// with a known drive size. The forecast lives in memory, so a restart
// forecasts (60100) again.
// Reads settings' ForecastDays and AlertDays and history's daily averages;
// logs to log; keeps the forecast in state.
void RunFillForecast(tFillForecastState& state, tLog& log, const tSettings& settings,
                     const UsageHistory& history, const std::string& drive, int64_t today,
                     int64_t size);

// The latest forecast and its alert as they stand: on with ForecastDays
// (and AlertDays) above 0, with the texts the forecast was logged with, and
// the start of the day of full as Unix time in the zone of now.
ForecastOutlook FillForecastOutlook(const tFillForecastState& state, const tSettings& settings);
AlertOutlook FillAlertOutlook(const tFillForecastState& state, const tSettings& settings);

// The fill alert's lasting state, and its return from the alert state file.
AlertMemory FillAlertMemory(const tFillForecastState& state);
void RestoreFillAlert(tFillForecastState& state, const AlertMemory& memory);

}  // namespace kelvra
