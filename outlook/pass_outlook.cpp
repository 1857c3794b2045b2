#include "outlook/pass_outlook.h"

#include "outlook/alert_state_file.h"
#include "outlook/fill_forecast.h"
#include "outlook/hourly_forecast.h"
#include "outlook/usage_alerts.h"
#include "settings/settings.h"

namespace kelvra {
namespace {

// The alert state file read last, and the state it holds as far as this
// process knows: what it read there or wrote since.
struct KeptAlerts {
  std::string File;  // empty until the first pass with an alert key on
  AlertStateRecord Saved;
};
KeptAlerts gKeptAlerts;

AlertStateRecord CurrentAlerts(const std::string& drive) {
  AlertStateRecord record;
  record.Drive = drive;
  record.Usage = UsageAlertMemory();
  record.Fill = FillAlertMemory();
  record.Hourly = HourlyAlertMemory();
  return record;
}

// Before the alerts run: the state an earlier process left, once per file.
// A file that is missing, broken or refused means that no alert holds.
void RecallAlerts(const std::string& file, const std::string& drive) {
  KeptAlerts& kept = gKeptAlerts;
  if (kept.File == file) return;
  kept.File = file;
  AlertStateRecord record;
  if (ReadAlertStateFile(file, drive, &record)) {
    RestoreUsageAlert(record.Usage);
    RestoreFillAlert(record.Fill);
    RestoreHourlyAlert(record.Hourly);
    kept.Saved = record;
  } else {
    // Written only once the state differs from what a missing file means.
    kept.Saved = AlertStateRecord{};
    kept.Saved.Drive = drive;
  }
}

// After the alerts ran: the file is rewritten only when their state
// changed; a write that failed is tried again at the next pass.
void KeepAlerts(const std::string& drive) {
  KeptAlerts& kept = gKeptAlerts;
  const AlertStateRecord current = CurrentAlerts(drive);
  if (current == kept.Saved) return;
  if (WriteAlertStateFile(kept.File, current)) kept.Saved = current;
}

}  // namespace

PassOutlook RunPassOutlook(const PassFigures& pass) {
  PassOutlook outlook;
  const bool keep_alerts =
      (gSettings.AlertPercent > 0 || gSettings.AlertDays > 0 || gSettings.AlertHours > 0) &&
      !gSettings.AlertFile.empty();
  if (keep_alerts) RecallAlerts(gSettings.AlertFile, pass.Drive);
  outlook.FillAlert.On = gSettings.AlertDays > 0;
  const int64_t today = DayNumber(pass.Measured);
  if (gSettings.AlertPercent > 0) {
    CheckUsageAlert(pass.Drive, pass.Used, pass.TotalNow, pass.Percent, today);
    outlook.Usage = UsageAlertOutlook(pass.Drive, pass.Percent);
  }
  if (gSettings.ForecastDays > 0) {
    if (pass.AverageRecorded && pass.TotalNow > 0)
      RunFillForecast(pass.Drive, today, pass.TotalNow);
    outlook.Fill = FillForecastOutlook();
    outlook.FillAlert = FillAlertOutlook();
  }
  if (gSettings.ForecastHours > 0) {
    RunHourlyForecast(pass.Drive, pass.CurrentSlot, pass.MeasuredUnixSeconds, pass.TotalNow);
    outlook.Hourly = HourlyForecastOutlook();
  }
  // A raised hourly alert is told until its end is logged, even with the
  // forecast switched off by a reload.
  outlook.HourlyAlert = HourlyAlertOutlook();
  if (keep_alerts) KeepAlerts(pass.Drive);
  return outlook;
}

void ResetAlertStateFileForTesting() { gKeptAlerts = KeptAlerts{}; }

}  // namespace kelvra
