#include "pass/check_pass.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "common/errors.h"
#include "drives/drives.h"
#include "graphics/jpeg_encoder.h"
#include "history/history_store.h"
#include "host/service_thread.h"
#include "identity/global_settings.h"
#include "os/env.h"
#include "outlook/alert_state_file.h"
#include "outlook/hourly_forecast.h"
#include "outlook/pass_outlook.h"
#include "publish/metrics_file.h"
#include "publish/overview_page.h"
#include "publish/page_summary.h"
#include "publish/status_page.h"
#include "publish/usage_chart.h"
#include "report/event_log.h"
#include "report/syslog_sender.h"
#include "settings/settings.h"
#include "text/text_helpers.h"

namespace kelvra {
namespace {

constexpr int64_t kMsPerSlot = 5 * 60 * 1000;

// Signed 64-bit arithmetic that wraps instead of overflowing.
int64_t WrappingSub(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}
int64_t WrappingMul(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
}

// sum / count to the nearest whole number, an exact half to the even one;
// integer arithmetic keeps every digit of large sums. Both are above 0.
int64_t RoundedAverage(int64_t sum, int32_t count) {
  const int64_t quotient = sum / count;
  const int64_t twice_remainder = (sum % count) * 2;
  if (twice_remainder > count || (twice_remainder == count && quotient % 2 != 0))
    return quotient + 1;
  return quotient;
}

// The smallest power of ten from 1 up that is not below min, stopping at the
// largest one a signed 64-bit value holds.
int64_t MagnitudeOf(int64_t min) {
  int64_t magnitude = 1;
  while (magnitude < min && magnitude <= std::numeric_limits<int64_t>::max() / 10) magnitude *= 10;
  return magnitude;
}

// Bounds the settings leave negative are worked out from the figures of
// the ring: entries above 0, as an empty slot and a failed query hold 0.
// The first pass with a figure gives such a bound the smallest (or largest)
// figure, so a ring of one figure gives both bounds that figure and a
// spread of 0, for which no chart is drawn. From then on a worked-out bound
// widens to hold every figure of the ring and never narrows while the
// process runs: the chart appears as soon as the use changes, no figure is
// drawn clipped at the frame, and the scale does not jump back and forth. A
// ring without any figure leaves the bounds as they are; a bound the
// settings give is never touched.
void WorkOutBounds(tSettings& settings, const std::array<int64_t, kDaySlotCount>& DaySlots) {
  const bool min_open = settings.i64Min < 0 || settings.MinWorkedOut;
  const bool max_open = settings.i64Max < 0 || settings.MaxWorkedOut;
  if (!min_open && !max_open) return;
  bool any_figure = false;
  int64_t smallest = std::numeric_limits<int64_t>::max();
  int64_t largest = 0;
  for (const int64_t value : DaySlots) {
    if (value <= 0) continue;
    any_figure = true;
    if (value < smallest) smallest = value;
    if (value > largest) largest = value;
  }
  if (!any_figure) return;
  if (min_open) {
    if (!settings.MinWorkedOut || smallest < settings.i64Min) settings.i64Min = smallest;
    settings.MinWorkedOut = true;
  }
  if (max_open) {
    if (!settings.MaxWorkedOut || largest > settings.i64Max) settings.i64Max = largest;
    settings.MaxWorkedOut = true;
  }
}

// Unix seconds of Unix milliseconds, rounded down.
int64_t WholeSeconds(int64_t unix_ms) { return unix_ms / 1000 - (unix_ms % 1000 < 0 ? 1 : 0); }

// The drive's page, its summary and, in the program directory that serves
// instances, the overview of all drives. The overview's rows are read
// first, so that the page links the overview exactly when there is one: the
// program directory's page when this pass writes it, an instance's page
// when the program directory above holds it.
void PublishPages(WatchedDrive& drive, const PassOutcome& outcome, int64_t today) {
  Env* env = GetEnv();
  const tSettings& settings = drive.Settings;
  const PageSummary summary = SummaryOfPass(settings, outcome);
  std::vector<OverviewRow> rows;
  const bool writes_overview = WritesOverview(settings, drive.Instance);
  const bool overview = writes_overview && !drive.OverviewByService &&
                        GatherOverviewRows(summary, env->UnixTimeMs(), &rows);
  const std::string above = std::string("../") + kOverviewPageFileName;
  std::string link;
  if (overview || (writes_overview && drive.OverviewByService)) {
    link = kOverviewPageFileName;
  } else if (drive.Instance && env->GetFileType(drive.PathOf(above), false) == FileType::kRegular) {
    link = above;
  }
  WriteStatusPage(drive.Published.Page, drive.Log, drive.Dir(), settings, drive.History, outcome,
                  today, link);
  WritePageSummary(drive.Published.Summary, drive.Log, drive.Dir(), settings, summary, today);
  if (overview)
    WriteOverviewPage(drive.Published.Overview, drive.Log, settings.Title, rows,
                      outcome.Figures.Measured, today);
}

}  // namespace

int32_t DaySlotAt(const CivilDateTime& time) {
  const int64_t ms_of_day =
      ((time.hour * 60LL + time.minute) * 60 + time.second) * 1000 + time.millisecond;
  // Both operands are exact, so an exact half stays an exact half.
  const int64_t slot = RoundHalfEvenToInt64(static_cast<double>(ms_of_day) / kMsPerSlot);
  return static_cast<int32_t>(slot % kDaySlotCount);
}

int64_t UsedPercent(int64_t used, int64_t total) {
  if (total <= 0) return 0;
  return RoundHalfEvenToInt64(static_cast<double>(WrappingMul(100, used)) /
                              static_cast<double>(total));
}

void SettlePassDrive(tSettings& settings, const std::string& drive_argument, bool instance) {
  if (!drive_argument.empty()) {
    const std::string drive = UpperAscii(drive_argument.substr(0, 1));
    if (!settings.Drive.empty() && drive != settings.Drive) {
      settings.LogFile.clear();
      settings.AvgFile.clear();
      settings.JpgFile.clear();
      settings.MetricsFile = drive + ".prom";
      settings.PageFile = drive + ".html";
      settings.AlertFile = drive + ".alerts";
      settings.SummaryFile = drive + ".status";
      // The Mount setting names the file system of the file's drive.
      settings.Mount.clear();
      settings.MountRefused = false;
    }
    settings.Drive = drive;
  }
  if (settings.Drive.empty()) return;
  if (settings.LogFile.empty()) settings.LogFile = settings.Drive + ".log";
  if (settings.AvgFile.empty()) settings.AvgFile = settings.Drive + ".avg";
  if (settings.JpgFile.empty()) settings.JpgFile = settings.Drive + ".jpg";
  if (settings.MetricsFile.empty()) settings.MetricsFile = kMetricsFileName;
  // Instances share one textfile directory for their metrics: each file is
  // named after its drive.
  if (instance) settings.MetricsFile = InstanceMetricsFileName(settings.Drive);
  if (settings.PageFile.empty()) settings.PageFile = kStatusPageFileName;
  if (settings.AlertFile.empty()) settings.AlertFile = kAlertStateFileName;
  if (settings.SummaryFile.empty()) settings.SummaryFile = kPageSummaryFileName;
}

std::string DoItAll(WatchedDrive& drive, bool, bool, std::string* unmeasured,
                    UnmeasuredDrive when_unmeasured, PassOutcome* outcome_out) {
  // One name look-up and one socket serve all the pass's datagrams.
  const SyslogBatch syslog_batch;
  bool reached_pause = false;
  const std::string status_line =
      CheckPassUpToPause(drive, nullptr, unmeasured, when_unmeasured, outcome_out, &reached_pause);
  if (!reached_pause) return status_line;
  GetEnv()->SleepMs(kCheckPassPauseMs);
  EndCheckPass(drive);
  return status_line;
}

void EndCheckPass(WatchedDrive& drive) {
  LogEvent(drive.Log, 70000, "DiskSpaceLib.DoItAll(end), host=" + GlobalSettings.HostName);
}

std::string CheckPassUpToPause(WatchedDrive& drive, const DriveMeasurement* measured,
                               std::string* unmeasured, UnmeasuredDrive when_unmeasured,
                               PassOutcome* outcome_out, bool* reached_pause) {
  *reached_pause = false;
  PassStart start;
  if (!BeginCheckPass(drive, &start)) return {};
  return ContinueCheckPass(drive, start, measured, unmeasured, when_unmeasured, outcome_out,
                           reached_pause);
}

bool BeginCheckPass(WatchedDrive& drive, PassStart* start) {
  Env* env = GetEnv();
  tSettings& settings = drive.Settings;
  tLog& log = drive.Log;
  SettlePassDrive(settings, drive.Argument, drive.Instance);
  if (settings.Drive.empty()) {
    LogEvent(
        log, 30001,
        "[Function=DiskSpaceLib.DoItAll][Error=No drive: set Drive in Kelvra.dat or name one on "
        "the command line]");
    return false;
  }
  start->DriveNumber = DriveNumber(settings.Drive);

  // Before the first load, while the file's time is still that of its last
  // write before this process, which tells how old the figures read are.
  start->RingFile = drive.PathOf(settings.LogFile);
  const std::string& ring_file = start->RingFile;
  NoteDayRingRead(drive.Outlook.RingTimes, ring_file);
  LoadRefusingOnError(ring_file, [&] { LoadDayRing(drive.History, ring_file); });
  LogEvent(log, 70000, "DiskSpaceLib.DoItAll(start), host=" + GlobalSettings.HostName);

  start->Now = DecodeDateTime(env->Now());
  // The same moment as Unix time, from the clock: local time turned back
  // would be ambiguous in the hour repeated when summer time ends.
  start->MeasuredUnixSeconds = WholeSeconds(env->UnixTimeMs());
  return true;
}

std::string ContinueCheckPass(WatchedDrive& drive, const PassStart& start,
                              const DriveMeasurement* measured, std::string* unmeasured,
                              UnmeasuredDrive when_unmeasured, PassOutcome* outcome_out,
                              bool* reached_pause) {
  *reached_pause = false;
  JpegEncoder encoder;
  Env* env = GetEnv();
  const std::string& host = GlobalSettings.HostName;
  tSettings& settings = drive.Settings;
  tLog& log = drive.Log;
  UsageHistory& history = drive.History;
  DriveOutlook& outlook_state = drive.Outlook;
  const int32_t drive_number = start.DriveNumber;
  const std::string& ring_file = start.RingFile;
  const CivilDateTime& now = start.Now;
  const int64_t measured_unix_seconds = start.MeasuredUnixSeconds;
  const int32_t current_slot = DaySlotAt(now);
  std::string why_unmeasured;
  const DiskSpace space =
      measured != nullptr
          ? ReportDriveMeasurement(drive.Query, log, settings.Drive, *measured, &why_unmeasured)
          : QueryDriveSpace(drive.Query, log, drive.Route(), settings.Drive, drive_number,
                            &why_unmeasured);
  if (unmeasured != nullptr) *unmeasured = why_unmeasured;
  if (!why_unmeasured.empty() && when_unmeasured == UnmeasuredDrive::kStop) return {};
  const int64_t total = space.Total;
  const int64_t free_bytes = space.Free;
  const int64_t used = WrappingSub(total, free_bytes);
  history.DaySlots[static_cast<size_t>(current_slot)] = used;
  NoteSlotFiled(outlook_state.RingTimes, current_slot, measured_unix_seconds);

  int32_t count = 0;
  int64_t sum = 0;
  SummariseDayRing(history, drive.PathOf(kScratchFileName), count, sum);
  const bool average_recorded = count > 0 && sum > 0;
  if (average_recorded) {
    settings.i64Avg = RoundedAverage(sum, count);
    const std::string averages_file = drive.PathOf(settings.AvgFile);
    LoadRefusingOnError(averages_file, [&] { LoadDailyAverages(history, averages_file); });
    LogEvent(log, 72000,
             "gSettings.i64Avg=" + std::to_string(settings.i64Avg) +
                 ", iCount=" + std::to_string(count) + ", sAvgFile=" + settings.AvgFile);
    const int64_t today = DayNumberFromCivil(now.year, now.month, now.day);
    RecordDailyAverage(history, static_cast<int32_t>(today), settings.i64Avg);
    SaveDailyAverages(history, averages_file);
  } else {
    settings.i64Avg = 0;
  }

  WorkOutBounds(settings, history.DaySlots);
  const int64_t delta = WrappingSub(settings.i64Max, settings.i64Min);
  const int64_t magnitude = MagnitudeOf(settings.i64Min);
  LogEvent(log, 72001,
           "gSettings.i64Min=" + std::to_string(settings.i64Min) +
               ", gSettings.i64Max=" + std::to_string(settings.i64Max) +
               ", i64Delta=" + std::to_string(delta) + ", i64Mag=" + std::to_string(magnitude) +
               ", gSettings.JpgFile=" + CleanText(settings.JpgFile));

  SaveDayRing(history, ring_file);

  if (delta > 0 && !settings.JpgFile.empty()) {
    DrawUsageChart(history.DaySlots, current_slot, settings.i64Min, settings.i64Max, delta,
                   settings.Title, drive.PathOf(settings.JpgFile), encoder, log);
  }

  // The status line's size is the pass's one reading: asking the drive
  // again costs a query (and a second wait on a drive that hangs) for the
  // same figure.
  const int64_t total_now = total;
  const int64_t percent = UsedPercent(used, total_now);
  const std::string status_line = "At " + DateTimeText(env->Now()) + " diskspace used on " + host +
                                  " '" + settings.Drive + "' drive was " + FormatGrouped(used) +
                                  " bytes (" + FormatGrouped(percent) + "%).";
  LogEvent(log, 50001, status_line);

  PassOutcome outcome;
  PassFigures& figures = outcome.Figures;
  figures.Drive = settings.Drive;
  figures.DriveNumber = drive_number;
  figures.Measured = EncodeDateTime(now);
  figures.MeasuredUnixSeconds = measured_unix_seconds;
  figures.CurrentSlot = current_slot;
  figures.Total = total;
  figures.Free = free_bytes;
  figures.Used = used;
  figures.TotalNow = total_now;
  figures.Percent = percent;
  figures.AverageRecorded = average_recorded;
  figures.Average = settings.i64Avg;
  figures.NotMounted = why_unmeasured.compare(0, std::strlen(kNotMounted), kNotMounted) == 0;
  if (settings.Metrics || settings.StatusPage)
    figures.MountPoint = DriveMountPoint(drive.Query, drive.Route(), drive_number);
  outcome.Outlook = RunPassOutlook(outlook_state, log, settings, history, drive.Dir(), figures);
  const int64_t today = DayNumber(figures.Measured);
  if (settings.Metrics)
    WritePassMetrics(drive.Published.Metrics, log, drive.Dir(), settings, outcome, today);
  if (settings.StatusPage) PublishPages(drive, outcome, today);
  if (outcome_out != nullptr) *outcome_out = outcome;

  // The slow steps are behind us: let the watchdog know the pass moves on.
  ReportServiceProgress();
  *reached_pause = true;
  return status_line;
}

}  // namespace kelvra
