/*
 * Turns one pass's figures into a metrics file in the Prometheus text exposition format and
 * replaces the file on disk with it. WritePassMetrics copies a PassOutcome into a MetricsFigures
 * and passes it to WriteMetricsFile, which renders it with MetricsText and hands the text to
 * PublishedFile::Write. MetricsText builds one label set whose values go through EscapeLabel,
 * which walks them with Utf8SequenceAt, and writes each series through AddGauge.
 * InstanceMetricsFileName gives each drive its own file name, so that several instances can share
 * one directory.
 */
#include "publish/metrics_file.h"

#include "publish/published_file.h"
#include "report/event_codes.h"
#include "settings/settings.h"
#include "text/text_helpers.h"

namespace kelvra {

const char kMetricsFileName[] = "kelvra.prom";

std::string InstanceMetricsFileName(const std::string& drive) {
  // Only the first byte counts, so "D:" gives "kelvra_d.prom" and an empty drive gives
  // "kelvra_.prom"; adding 32 lowers an ASCII capital, and other bytes stay as they are.
  std::string letter = drive.substr(0, 1);
  for (char& c : letter)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return "kelvra_" + letter + ".prom";
}

namespace {

// Read by the metrics collector, which seldom runs as this service's user.

// Length of the valid UTF-8 sequence that begins text[at], or 0 when none
// does (a stray continuation byte, a cut sequence, an overlong form, a
// surrogate, a code point beyond U+10FFFF).
size_t Utf8SequenceAt(const std::string& text, size_t at) {
  // The caller must pass at < text.size(); EscapeLabel's loop keeps that true, so byte(at) is
  // always in range.
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return 1;
  size_t length = 0;
  // Most lead bytes allow the usual continuation range for byte two, and four of them narrow it:
  // E0 80 80 is refused because 0x80 < 0xA0, and ED A0 80, a surrogate, is refused because 0xA0 >
  // 0x9F.
  unsigned char low = 0x80;  // range of the second byte
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // overlong
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // overlong
    if (lead == 0xF4) high = 0x8F;  // beyond U+10FFFF
  } else {
    return 0;
  }
  // A sequence cut short by the end of the text is invalid: a lone C3 as the last byte leaves size
  // - at = 1 < 2 and returns 0.
  if (text.size() - at < length) return 0;
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  // Bytes three and four only need to be plain continuation bytes, since byte two has already
  // excluded the overlong and out-of-range forms.
  for (size_t i = 2; i < length; ++i)
    if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
  return length;
}

// A label value with backslash, double quote and line feed escaped, and
// every byte outside valid UTF-8 turned into '?'.
std::string EscapeLabel(const std::string& value) {
  std::string out;
  // Each step moves at by a whole valid sequence or by one bad byte, so the loop always ends;
  // "a\xFF\xC3\xA9" becomes "a?" followed by the two bytes of the é.
  for (size_t at = 0; at < value.size();) {
    const size_t length = Utf8SequenceAt(value, at);
    if (length == 0) {
      out += '?';
      ++at;
      continue;
    }
    // No byte of a multibyte sequence is below 0x80, so none can be a backslash, a quote or a line
    // feed, and the sequence is copied unchanged.
    if (length > 1) {
      out.append(value, at, length);
      at += length;
      continue;
    }
    const char c = value[at++];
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

// Writes three LF-ended lines, for example "# HELP n h", "# TYPE n gauge" and
// "n{drive=\"D\",mountpoint=\"/m\"} 42"; labels must already be escaped and include their braces.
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
  // Built once and shared by every series, so every sample in the file carries the same drive and
  // mountpoint pair.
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
  // The only series written without a flag, so the file records when the check ran even when the
  // disk could not be read.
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
  if (f.HasHourlyGrowth)
    AddGauge(&out, "kelvra_forecast_growth_bytes_per_hour",
             "Growth of the used bytes per hour by the latest hourly forecast.", labels,
             f.GrowthBytesPerHour);
  if (f.HasHourlyFullTime)
    AddGauge(&out, "kelvra_forecast_hourly_full_timestamp_seconds",
             "Unix time at which the hourly forecast sees the drive full.", labels,
             f.HourlyFullUnixSeconds);
  if (f.HasAlert)
    AddGauge(&out, "kelvra_alert_active", "1 while the used percentage alert is raised, else 0.",
             labels, f.AlertActive ? 1 : 0);
  return out;
}

bool WriteMetricsFile(PublishedFile& file, tLog& log, const std::string& dir,
                      const MetricsFigures& figures, int64_t today, const std::string& file_name) {
  return file.Write(log, dir, file_name, MetricsText(figures), today);
}

bool WritePassMetrics(PublishedFile& file, tLog& log, const std::string& dir,
                      const tSettings& settings, const PassOutcome& outcome, int64_t today) {
  const PassFigures& pass = outcome.Figures;
  const PassOutlook& outlook = outcome.Outlook;
  MetricsFigures m;
  m.Drive = pass.Drive;
  m.MountPoint = pass.MountPoint;
  // A negative Total or Free marks a failed reading, so both must be non-negative before the three
  // size series are written; Used is not checked.
  m.HasDisk = pass.Total >= 0 && pass.Free >= 0;
  m.SizeBytes = pass.Total;
  m.UsedBytes = pass.Used;
  m.FreeBytes = pass.Free;
  m.CheckUnixSeconds = pass.MeasuredUnixSeconds;
  m.HasDailyAverage = pass.AverageRecorded;
  m.DailyAverageBytes = pass.Average;
  m.HasGrowth = outlook.Fill.Valid;
  m.GrowthBytesPerDay = outlook.Fill.Growth;
  // Also requires Valid, so a fill time is written only for a forecast that had enough days.
  m.HasFullTime = outlook.Fill.Valid && outlook.Fill.HasFullTime;
  m.FullUnixSeconds = outlook.Fill.FullUnixSeconds;
  m.HasHourlyGrowth = outlook.Hourly.Valid;
  m.GrowthBytesPerHour = outlook.Hourly.Growth;
  m.HasHourlyFullTime = outlook.Hourly.Valid && outlook.Hourly.HasFullTime;
  m.HourlyFullUnixSeconds = outlook.Hourly.FullUnixSeconds;
  // Only the usage alert reaches the metrics: HasAlert follows whether it is switched on, and
  // AlertActive whether it currently holds.
  m.HasAlert = outlook.Usage.On;
  m.AlertActive = outlook.Usage.Holds;
  // An empty MetricsFile setting falls back to "kelvra.prom" in dir.
  return WriteMetricsFile(file, log, dir, m, today,
                          settings.MetricsFile.empty() ? kMetricsFileName : settings.MetricsFile);
}

}  // namespace kelvra
