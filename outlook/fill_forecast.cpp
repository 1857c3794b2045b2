/*
 * Forecasts when the drive fills by fitting a least-squares line through recent daily averages. It
 * turns the result into log texts, alert state and outlooks. RunFillForecast drives this once per
 * day: ForecastFill computes the FillForecast, the text builders format it, and the results are
 * kept in tFillForecastState. The outlook and alert-memory functions later read that state.
 * RestoreFillAlert loads the state saved before a restart, so an alert already logged that day is
 * not logged again.
 */
#include "outlook/fill_forecast.h"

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

// Both the window and the number of days fitted must reach this count.
constexpr int32_t kMinDaysPresent = 3;

}  // namespace

std::string FillForecastText(const std::string& drive, int32_t window_days, const FillForecast& f) {
  const std::string subject = DriveOnHost(drive);
  const std::string window = "over the last " + FormatGrouped(int64_t{window_days}) + " days";
  // A slope below one byte a day, shrinking included (for example 0 or -500), gives no date.
  if (f.GrowthPerDay < 1)
    return subject + " does not grow " + window + " (" + FormatGrouped(f.GrowthPerDay) +
           " bytes a day); no fill date.";
  std::string text =
      subject + " grows " + FormatGrouped(f.GrowthPerDay) + " bytes a day " + window + "; ";
  // The drive grows, but the line reaches its size only beyond kMaxForecastDays.
  if (!f.HasFillDate) return text + "not full within " + FormatGrouped(kMaxForecastDays) + " days.";
  return text + "full in about " + FormatGrouped(f.DaysUntilFull) + " days, on " +
         DateTimeText(static_cast<TDateTime>(f.FullDay)) + ".";
}

bool FillAlertHolds(const FillForecast& f, int32_t alert_days) {
  // A forecast at exactly alert_days still raises the alert: 10 days until full with alert_days 10
  // holds.
  return alert_days > 0 && f.HasFillDate && f.DaysUntilFull <= alert_days;
}

std::string FillAlertText(const std::string& drive, const FillForecast& f, int32_t alert_days) {
  return DriveOnHost(drive) + " will be full in about " + FormatGrouped(f.DaysUntilFull) +
         " days, on " + DateTimeText(static_cast<TDateTime>(f.FullDay)) + " (alert at " +
         FormatGrouped(int64_t{alert_days}) + " days).";
}

bool ForecastFill(const std::array<int64_t, kDailyAvgCount>& averages, int32_t base_day,
                  int64_t today, int32_t window_days, int64_t size, FillForecast* out) {
  if (window_days < kMinDaysPresent || size <= 0) return false;
  ExactLineFit fit;
  for (int32_t i = 0; i < kDailyAvgCount; ++i) {
    // For example, base_day 100, i 25 and today 130 give x = -5, five days ago.
    const int64_t x = int64_t{base_day} + i - today;  // 0 is today
    const int64_t average = averages[static_cast<size_t>(i)];
    // An average above the drive's size is no measurement of it.
    if (x > 0 || x <= -int64_t{window_days} || average <= 0 || average > size) continue;
    fit.Add(x, average);
  }
  if (fit.n < kMinDaysPresent) return false;

  // Slope per day and value at today, each over den.
  const Int128 den = fit.Denominator();
  const Int128 slope_num = fit.SlopeNumerator();
  const Int128 at_today_num = fit.AtZeroNumerator();

  FillForecast f;
  f.DaysPresent = static_cast<int32_t>(fit.n);
  // Every entry has its own x, so with at least 3 points den is above 0. The slope is den-scaled
  // and rounded to whole bytes.
  f.GrowthPerDay = ClampToInt64(RoundDivHalfEven(slope_num, den));
  if (f.GrowthPerDay >= 1) {
    // (size - at_today) / slope, with den cancelled out.
    const Int128 room_num = Int128{size} * den - at_today_num;
    // Integer division of two positives rounds down. For example, 1000 bytes of room at 300 bytes
    // a day gives 3 days. A line already at or above size gives 0.
    const Int128 days = room_num <= 0 ? 0 : room_num / slope_num;
    if (days <= kMaxForecastDays) {
      f.HasFillDate = true;
      f.DaysUntilFull = static_cast<int64_t>(days);
      f.FullDay = today + f.DaysUntilFull;
    }
  }
  *out = f;
  return true;
}

void RunFillForecast(tFillForecastState& state, tLog& log, const tSettings& settings,
                     const UsageHistory& history, const std::string& drive, int64_t today,
                     int64_t size) {
  const int32_t window_days = settings.ForecastDays;
  // Runs at most once per day number; a second call on the same day leaves state untouched.
  if (window_days <= 0 || state.LastDay == today) return;
  state.LastDay = today;
  state.Valid =
      ForecastFill(history.DailyAvg, history.BaseDay, today, window_days, size, &state.Last);
  if (!state.Valid) {
    // Text and AlertText keep their old values. Valid being false keeps both outlooks from showing
    // them.
    state.AlertHolds = false;
    return;
  }
  const FillForecast& f = state.Last;
  state.Text = FillForecastText(drive, window_days, f);
  state.AlertHolds = FillAlertHolds(f, settings.AlertDays);
  state.AlertText = state.AlertHolds ? FillAlertText(drive, f, settings.AlertDays) : std::string();
  LogEvent(log, kCodeFillForecast, state.Text);
  // AlertLoggedDay, which may have been restored from the alert file, limits 30101 to one line a
  // day. 60100 is logged at every forecast.
  if (state.AlertHolds && state.AlertLoggedDay != today) {
    state.AlertLoggedDay = today;
    state.AlertLoggedText = state.AlertText;
    LogEvent(log, kCodeFillAlert, state.AlertText);
  }
}

ForecastOutlook FillForecastOutlook(const tFillForecastState& state, const tSettings& settings) {
  ForecastOutlook out;
  out.On = settings.ForecastDays > 0;
  out.Valid = out.On && state.Valid;
  if (!out.Valid) return out;
  out.Text = state.Text;
  out.Growth = state.Last.GrowthPerDay;
  out.HasFullTime = state.Last.HasFillDate;
  if (out.HasFullTime)
    out.FullUnixSeconds = GetEnv()->UnixSeconds(static_cast<TDateTime>(state.Last.FullDay));
  return out;
}

AlertOutlook FillAlertOutlook(const tFillForecastState& state, const tSettings& settings) {
  AlertOutlook out;
  out.On = settings.AlertDays > 0;
  // The alert shows only while both settings are on and the stored forecast is valid. AlertHolds
  // alone, as restored from the file, is not enough.
  out.Holds = out.On && settings.ForecastDays > 0 && state.Valid && state.AlertHolds;
  if (out.Holds) out.Text = state.AlertText;
  return out;
}

AlertMemory FillAlertMemory(const tFillForecastState& state) {
  AlertMemory memory;
  memory.Holds = state.AlertHolds;
  memory.LoggedAt = state.AlertLoggedDay;
  memory.Text = state.AlertLoggedText;
  return memory;
}

void RestoreFillAlert(tFillForecastState& state, const AlertMemory& memory) {
  state.AlertHolds = memory.Holds;
  // A restored alert that holds keeps the text it was logged with until the next forecast replaces
  // it.
  state.AlertText = memory.Holds ? memory.Text : std::string();
  state.AlertLoggedDay = memory.LoggedAt;
  state.AlertLoggedText = memory.Text;
}

}  // namespace kelvra
