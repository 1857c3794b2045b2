#pragma once
// What a check pass reports beyond its status line when the settings ask
// for it: the usage alert, the fill forecast and the metrics file.

#include <cstdint>
#include <string>

#include "common/date_time.h"

namespace kelvra {

// The figures of one pass that the alerts, forecast and metrics use.
struct PassFigures {
  std::string Drive;
  int32_t DriveNumber = 0;
  TDateTime Measured = 0;        // when the drive was measured
  int64_t MeasuredUnixSeconds = 0;  // the same moment as Unix time, read from the clock
  int32_t CurrentSlot = 0;       // the day ring's entry that got Used
  int64_t Total = -1;            // first size reading; -1 when the drive cannot be queried
  int64_t Free = -1;             // free bytes for the service; -1 likewise
  int64_t Used = 0;              // Total - Free, the figure filed in the day ring
  int64_t TotalNow = -1;         // the second size reading, behind the status line's percentage
  int64_t Percent = 0;           // the status line's percentage
  bool AverageRecorded = false;  // today's daily average was recorded by this pass
  int64_t Average = 0;
};

// In this order, each only when its setting is on: the usage alert
// (AlertPercent), the fill forecast with its alert (ForecastDays, AlertDays;
// only when this pass recorded today's average and the size is known), the
// hourly forecast with its alert (ForecastHours, AlertHours), the metrics
// file (Metrics) and the status page (StatusPage). With none of them set it
// does nothing at all.
// Never raises but for running out of memory. Service thread.
void ReportPassOutlook(const PassFigures& pass);

}  // namespace kelvra
