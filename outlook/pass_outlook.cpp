#include "outlook/pass_outlook.h"

#include "drives/drives.h"
#include "outlook/fill_forecast.h"
#include "outlook/hourly_forecast.h"
#include "publish/metrics_file.h"
#include "settings/settings.h"
#include "publish/status_page.h"
#include "outlook/usage_alerts.h"
#include "os/env.h"

namespace kelvra {
namespace {

void WriteMetrics(const PassFigures& pass, int64_t today, int64_t measured_unix) {
  Env* env = GetEnv();
  MetricsFigures m;
  m.Drive = pass.Drive;
  m.MountPoint = DriveMountPoint(pass.DriveNumber);
  m.HasDisk = pass.Total >= 0 && pass.Free >= 0;
  m.SizeBytes = pass.Total;
  m.UsedBytes = pass.Used;
  m.FreeBytes = pass.Free;
  m.CheckUnixSeconds = measured_unix;
  m.HasDailyAverage = pass.AverageRecorded;
  m.DailyAverageBytes = pass.Average;
  if (gSettings.ForecastDays > 0 && gFillForecast.Valid) {
    m.HasGrowth = true;
    m.GrowthBytesPerDay = gFillForecast.Last.GrowthPerDay;
    if (gFillForecast.Last.HasFillDate) {
      m.HasFullTime = true;
      m.FullUnixSeconds = env->UnixSeconds(static_cast<TDateTime>(gFillForecast.Last.FullDay));
    }
  }
  if (gSettings.ForecastHours > 0 && gHourlyForecast.Valid) {
    m.HasHourlyGrowth = true;
    m.GrowthBytesPerHour = gHourlyForecast.Last.GrowthPerHour;
    m.HasHourlyFullTime = gHourlyForecast.Last.HasFullTime;
    m.HourlyFullUnixSeconds = gHourlyForecast.FullUnixSeconds;
  }
  m.HasAlert = gSettings.AlertPercent > 0;
  m.AlertActive = gUsageAlert.Active;
  WriteMetricsFile(m, today,
                   gSettings.MetricsFile.empty() ? kMetricsFileName : gSettings.MetricsFile);
}

}  // namespace

void ReportPassOutlook(const PassFigures& pass) {
  const int64_t today = DayNumber(pass.Measured);
  if (gSettings.AlertPercent > 0)
    CheckUsageAlert(pass.Drive, pass.Used, pass.TotalNow, pass.Percent, today);
  if (gSettings.ForecastDays > 0 && pass.AverageRecorded && pass.TotalNow > 0)
    RunFillForecast(pass.Drive, today, pass.TotalNow);
  if (gSettings.ForecastHours <= 0 && !gSettings.Metrics && !gSettings.StatusPage) return;

  const int64_t measured_unix = pass.MeasuredUnixSeconds;
  if (gSettings.ForecastHours > 0)
    RunHourlyForecast(pass.Drive, pass.CurrentSlot, measured_unix, pass.TotalNow);
  if (gSettings.Metrics) WriteMetrics(pass, today, measured_unix);
  if (gSettings.StatusPage) WriteStatusPage(pass, today);
}

}  // namespace kelvra
