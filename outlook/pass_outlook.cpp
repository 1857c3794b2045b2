#include "outlook/pass_outlook.h"

namespace kelvra {
namespace {

AlertStateRecord CurrentAlerts(const DriveOutlook& state, const std::string& drive) {
  AlertStateRecord record;
  record.Drive = drive;
  record.Usage = UsageAlertMemory(state.Usage);
  record.Fill = FillAlertMemory(state.Fill);
  record.Hourly = HourlyAlertMemory(state.Hourly);
  return record;
}

// Before the alerts run: the state an earlier process left, once per file.
// A file that is missing, broken or refused means that no alert holds.
void RecallAlerts(DriveOutlook& state, const std::string& file, const std::string& drive) {
  if (state.AlertFileRead == file) return;
  state.AlertFileRead = file;
  AlertStateRecord record;
  if (ReadAlertStateFile(file, drive, &record)) {
    RestoreUsageAlert(state.Usage, record.Usage);
    RestoreFillAlert(state.Fill, record.Fill);
    RestoreHourlyAlert(state.Hourly, record.Hourly);
    state.AlertFileState = record;
  } else {
    // Written only once the state differs from what a missing file means.
    state.AlertFileState = AlertStateRecord{};
    state.AlertFileState.Drive = drive;
  }
}

// After the alerts ran: the file is rewritten only when their state
// changed; a write that failed is tried again at the next pass.
void KeepAlerts(DriveOutlook& state, tLog& log, const std::string& drive) {
  const AlertStateRecord current = CurrentAlerts(state, drive);
  if (current == state.AlertFileState) return;
  if (WriteAlertStateFile(log, state.AlertFileRead, current)) state.AlertFileState = current;
}

}  // namespace

PassOutlook RunPassOutlook(DriveOutlook& state, tLog& log, const tSettings& settings,
                           const UsageHistory& history, const std::string& dir,
                           const PassFigures& pass) {
  PassOutlook outlook;
  const bool keep_alerts =
      (settings.AlertPercent > 0 || settings.AlertDays > 0 || settings.AlertHours > 0) &&
      !settings.AlertFile.empty();
  if (keep_alerts) RecallAlerts(state, dir + settings.AlertFile, pass.Drive);
  outlook.FillAlert.On = settings.AlertDays > 0;
  const int64_t today = DayNumber(pass.Measured);
  if (settings.AlertPercent > 0) {
    CheckUsageAlert(state.Usage, log, settings.AlertPercent, pass.Drive, pass.Used, pass.TotalNow,
                    pass.Percent, today);
    outlook.Usage = UsageAlertOutlook(state.Usage, settings.AlertPercent, pass.Drive, pass.Percent);
  }
  if (settings.ForecastDays > 0) {
    if (pass.AverageRecorded && pass.TotalNow > 0)
      RunFillForecast(state.Fill, log, settings, history, pass.Drive, today, pass.TotalNow);
    outlook.Fill = FillForecastOutlook(state.Fill, settings);
    outlook.FillAlert = FillAlertOutlook(state.Fill, settings);
  }
  if (settings.ForecastHours > 0) {
    RunHourlyForecast(state.Hourly, log, settings, state.RingTimes, history, pass.Drive,
                      pass.CurrentSlot, pass.MeasuredUnixSeconds, pass.TotalNow);
    outlook.Hourly = HourlyForecastOutlook(state.Hourly, settings);
  }
  // A raised hourly alert is told until its end is logged, even with the
  // forecast switched off by a reload.
  outlook.HourlyAlert = HourlyAlertOutlook(state.Hourly, settings);
  if (keep_alerts) KeepAlerts(state, log, pass.Drive);
  return outlook;
}

}  // namespace kelvra
