#include "outlook/pass_outlook.h"

#include "outlook/fill_forecast.h"
#include "outlook/hourly_forecast.h"
#include "outlook/usage_alerts.h"
#include "settings/settings.h"

namespace kelvra {

PassOutlook RunPassOutlook(const PassFigures& pass) {
  PassOutlook outlook;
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
  return outlook;
}

}  // namespace kelvra
