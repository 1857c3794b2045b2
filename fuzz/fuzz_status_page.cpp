// The status page, whatever the title, host name, drive, chart name, ring,
// daily averages, figures and settings hold: a pass writes a page that
// parses as the page's own small HTML (see PageSkeleton), and the data adds
// no markup: with every text of the data replaced by as many plain
// letters, the page has the same tags and attributes.
//
// Input, read by FuzzedDataProvider: the texts, the settings, the pass's
// figures and moment, then the day ring and the daily averages.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "history/history_store.h"
#include "identity/global_settings.h"
#include "outlook/fill_forecast.h"
#include "outlook/hourly_forecast.h"
#include "outlook/pass_outlook.h"
#include "outlook/usage_alerts.h"
#include "pass/check_pass.h"
#include "pass/watched_drive.h"
#include "publish/metrics_file.h"
#include "publish/status_page.h"
#include "settings/settings.h"
#include "text/text_helpers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kelvra;
  using namespace kelvra::fuzzing;
  FuzzedDataProvider in(data, size);
  MemoryEnv& env = Memory();
  env.files.clear();
  ResetGlobalSettingsForTesting();
  // A fresh drive of the program directory, its log without purging.
  WatchedDrive watched("", "", false);
  tSettings& settings = watched.Settings;
  UsageHistory& history = watched.History;
  tLog& log = watched.Log;
  log.Level = 9;
  log.AppName = "WOLTRAX";
  log.BaseName = "WOLTRAX";
  log.DaysOfFilesRetained = 0;
  log.LastDay = 0;

  const std::string title = in.ConsumeRandomLengthString(80);
  const std::string host = in.ConsumeRandomLengthString(80);
  const std::string drive = in.ConsumeRandomLengthString(8);
  const std::string chart = in.ConsumeRandomLengthString(80);
  settings.Title = title;
  GlobalSettings.HostName = host;
  settings.JpgFile = chart;
  settings.AlertPercent = in.ConsumeIntegralInRange<int32_t>(0, 100);
  settings.ForecastDays = in.ConsumeBool() ? in.ConsumeIntegralInRange<int32_t>(3, 288) : 0;
  settings.AlertDays = settings.ForecastDays > 0 ? in.ConsumeIntegralInRange<int32_t>(0, 3650) : 0;
  settings.ForecastHours = in.ConsumeIntegralInRange<int32_t>(0, 24);
  settings.AlertHours = settings.ForecastHours > 0 ? in.ConsumeIntegralInRange<int32_t>(0, 168) : 0;
  settings.Metrics = in.ConsumeBool();
  settings.StatusPage = true;

  PassFigures pass;
  pass.Drive = drive;
  pass.DriveNumber = 3;
  // Any moment the clock may show: 1 January 1900 to the end of 9999.
  const int64_t day = in.ConsumeIntegralInRange<int64_t>(2, 2958465);
  const int32_t ms_of_day = in.ConsumeIntegralInRange<int32_t>(0, 86399999);
  pass.Measured = static_cast<TDateTime>(day) + ms_of_day / 86400000.0;
  pass.MeasuredUnixSeconds = (day - 25569) * 86400 + ms_of_day / 1000;
  pass.CurrentSlot = in.ConsumeIntegralInRange<int32_t>(0, kDaySlotCount - 1);
  if (in.ConsumeBool()) {
    pass.Total = in.ConsumeIntegral<int64_t>();
    pass.Free = in.ConsumeIntegral<int64_t>();
    if (pass.Total < 0 || pass.Free < 0) pass.Total = pass.Free = -1;
  }
  pass.Used =
      static_cast<int64_t>(static_cast<uint64_t>(pass.Total) - static_cast<uint64_t>(pass.Free));
  pass.TotalNow = pass.Total;
  pass.Percent = UsedPercent(pass.Used, pass.TotalNow);
  pass.AverageRecorded = in.ConsumeBool();
  pass.Average = in.ConsumeIntegral<int64_t>();
  history.BaseDay = in.ConsumeBool()
                        ? in.ConsumeIntegral<int32_t>()
                        : static_cast<int32_t>(day) - in.ConsumeIntegralInRange<int32_t>(0, 600);
  for (int64_t& figure : history.DaySlots) figure = in.ConsumeIntegral<int64_t>();
  for (int64_t& average : history.DailyAvg) average = in.ConsumeIntegral<int64_t>();
  history.DaySlots[static_cast<size_t>(pass.CurrentSlot)] = pass.Used;

  // The alerts and forecasts from a fresh start, every ring figure filed by
  // this process at its age, so that the hourly forecast finds them fresh.
  const auto run_outlook = [&] {
    DriveOutlook& outlook = watched.Outlook;
    outlook.Usage = tUsageAlert{};
    outlook.Fill = tFillForecastState{};
    outlook.Hourly = tHourlyForecastState{};
    for (int32_t age = 0; age < kDaySlotCount; ++age)
      NoteSlotFiled(outlook.RingTimes, (pass.CurrentSlot - age + kDaySlotCount) % kDaySlotCount,
                    pass.MeasuredUnixSeconds - 300 * int64_t{age});
    return PassOutcome{pass, RunPassOutlook(outlook, log, settings, history, watched.Dir(), pass)};
  };
  const PassOutcome outcome = run_outlook();
  if (settings.Metrics)
    WritePassMetrics(watched.Published.Metrics, log, watched.Dir(), settings, outcome, day);
  WriteStatusPage(watched.Published.Page, log, watched.Dir(), settings, history, outcome, day);
  const auto written = env.files.find(kStatusPageFileName);
  Check(written != env.files.end(), "no page written");
  std::string page;
  BuildStatusPage(settings, history, outcome, &page);
  Check(page == written->second, "the page built again differs from the page written");
  const std::string skeleton = PageSkeleton(page);

  // The same page with plain letters in place of every text of the data.
  settings.Title = std::string(title.size(), 'a');
  GlobalSettings.HostName = std::string(host.size(), 'a');
  settings.JpgFile = std::string(chart.size(), 'a');
  pass.Drive = std::string(drive.size(), 'a');
  std::string plain;
  BuildStatusPage(settings, history, run_outlook(), &plain);
  Check(PageSkeleton(plain) == skeleton, "the data's texts changed the page's markup");
  // An instance's page, with its link to the overview above it.
  std::string linked;
  BuildStatusPage(settings, history, run_outlook(), &linked, "../overview.html");
  PageSkeleton(linked);
  return 0;
}
