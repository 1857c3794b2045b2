/*
 * Renders a snapshot of disk figures as gauges in the Prometheus text format and writes it over
 * the metrics file. MetricsText builds one label set from the drive and mount point and shares it
 * across all gauges. The size gauges, daily average, forecast and alert appear only when their Has
 * flag is set, while the last check time is always present. WriteMetricsFile replaces the file
 * through the Env and keeps one file-wide day number that records whether today's failure was
 * already logged.
 */
#include "monitor/metrics_file.h"

#include "os/env.h"
#include "support/event_codes.h"
#include "support/event_log.h"
#include "support/text_helpers.h"

namespace kelvra {

const char kMetricsFileName[] = "kelvra.prom";

namespace {

// Day number of the last 30103 line while writes keep failing; 0 while they
// succeed.
int64_t gLastFailureDayLogged = 0;

// A label value with backslash, double quote and line feed escaped.
std::string EscapeLabel(const std::string& value) {
  std::string out;
  // A quote or line feed left as it is would end the label value or the sample line early; for
  // example, a"b is written as a\"b.
  for (const char c : value) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '"') {
      out += "\\\"";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

// Appends a HELP line, a TYPE line and one sample; labels goes straight after the name, so it
// carries its own braces.
void AddGauge(std::string* out, const char* name, const char* help, const std::string& labels,
              int64_t value) {
  *out += "# HELP ";
  *out += name;
  *out += ' ';
  *out += help;
  *out += "\n# TYPE ";
  *out += name;
  *out += " gauge\n";
  *out += name;
  *out += labels;
  *out += ' ';
  AppendDecimal(out, value);
  *out += '\n';
}

}  // namespace

std::string MetricsText(const MetricsFigures& f) {
  const std::string labels =
      "{drive=\"" + EscapeLabel(f.Drive) + "\",mountpoint=\"" + EscapeLabel(f.MountPoint) + "\"}";
  std::string out;
  if (f.HasDisk) {
    AddGauge(&out, "kelvra_disk_size_bytes", "Size of the monitored file system in bytes.", labels,
             f.SizeBytes);
    AddGauge(&out, "kelvra_disk_used_bytes",
             "Used bytes of the monitored file system: size minus the bytes free for the service.",
             labels, f.UsedBytes);
    AddGauge(&out, "kelvra_disk_free_bytes",
             "Bytes of the monitored file system free for the service.", labels, f.FreeBytes);
  }
  AddGauge(&out, "kelvra_last_check_timestamp_seconds",
           "Unix time of the latest check of the drive.", labels, f.CheckUnixSeconds);
  if (f.HasDailyAverage)
    AddGauge(&out, "kelvra_daily_average_bytes",
             "Daily average of the used bytes recorded for today: the mean of the day ring.",
             labels, f.DailyAverageBytes);
  if (f.HasGrowth)
    AddGauge(&out, "kelvra_forecast_growth_bytes_per_day",
             "Growth of the used bytes per day by the latest fill forecast.", labels,
             f.GrowthBytesPerDay);
  if (f.HasFullTime)
    AddGauge(&out, "kelvra_forecast_full_timestamp_seconds",
             "Unix time of the start of the day on which the fill forecast sees the drive full.",
             labels, f.FullUnixSeconds);
  if (f.HasAlert)
    AddGauge(&out, "kelvra_alert_active", "1 while the used percentage alert is raised, else 0.",
             labels, f.AlertActive ? 1 : 0);
  return out;
}

bool WriteMetricsFile(const MetricsFigures& figures, int64_t today, const std::string& file_name) {
  if (GetEnv()->ReplaceFile(file_name, MetricsText(figures))) {
    gLastFailureDayLogged = 0;
    return true;
  }
  // Logs once per day of failing: two failures on day 19000 give one event, and a third on day
  // 19001 gives another. The reset on success lets the first failure after a recovery be logged at
  // once.
  if (gLastFailureDayLogged != today) {
    gLastFailureDayLogged = today;
    LogEvent(kCodeMetricsNotWritten, std::string("[Function=DiskSpaceLib.WriteMetricsFile][File=") +
                                         file_name +
                                         "][Error=cannot be written][Note=The check goes on]");
  }
  return false;
}

void ResetMetricsFileForTesting() { gLastFailureDayLogged = 0; }

}  // namespace kelvra
