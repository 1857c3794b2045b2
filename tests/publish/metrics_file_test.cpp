/*
 * Tests the metrics exposition file that a check pass writes: which gauge series appear given the
 * settings and what the drive reports, their values, label escaping and UTF-8 replacement in
 * MetricsText, and how a failed replace of the file is logged. Parse reads the text back into
 * values and labels by series name. It records as problems any line that is not a sample, any
 * sample without a preceding HELP and gauge TYPE, and a missing final newline. A last test checks
 * the environment's conversion of local time to Unix seconds under two TZ rules.
 */
#include "publish/metrics_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "settings/settings.h"
#include "tests/fixtures/outlook_test_support.h"
#include "text/text_helpers.h"

namespace kelvra {
namespace {

using testing_support::OutlookTest;
using MetricsFileTest = OutlookTest;

// kTotal - kUsed gives the expected free bytes.
constexpr int64_t kTotal = 118000000000;
constexpr int64_t kUsed = 45210887168;

// The exposition text read back: samples by series name (labels kept
// apart), and for each series whether a HELP and a gauge TYPE line came
// before its sample.
struct Exposition {
  std::map<std::string, std::string> labels;
  // Keyed by series name; a repeated name keeps only its last sample.
  std::map<std::string, int64_t> values;
  // Empty when the text is well formed.
  std::vector<std::string> problems;
};

Exposition Parse(const std::string& text) {
  Exposition out;
  // operator[] gives 0 for a name never described. A TYPE line counts only after that name's HELP
  // and only when the type is gauge.
  std::map<std::string, int> described;  // 1 HELP, 2 HELP and TYPE
  ForEachLine(text, [&](std::string_view view) {
    const std::string line(view);
    if (line.rfind("# HELP ", 0) == 0) {
      // The name runs from just after "# HELP " to the next space.
      described[line.substr(7, line.find(' ', 7) - 7)] = 1;
    } else if (line.rfind("# TYPE ", 0) == 0) {
      const std::string name = line.substr(7, line.find(' ', 7) - 7);
      if (described[name] == 1 && line == "# TYPE " + name + " gauge") described[name] = 2;
    } else {
      const size_t brace = line.find('{');
      // The labels run from the first '{' to the last "} ", and the value is whatever follows that
      // space.
      const size_t close = line.rfind("} ");
      if (brace == std::string::npos || close == std::string::npos) {
        out.problems.push_back("not a sample: " + line);
        return;
      }
      const std::string name = line.substr(0, brace);
      if (described[name] != 2) out.problems.push_back("no HELP and TYPE before " + name);
      // Kept with its braces, for example {drive="C",mountpoint="/"}.
      out.labels[name] = line.substr(brace, close + 1 - brace);
      out.values[name] = std::strtoll(line.c_str() + close + 2, nullptr, 10);
    }
  });
  // An empty text also counts, since it has no final line end.
  if (text.empty() || text.back() != '\n') out.problems.push_back("no line end at the end");
  return out;
}

TEST_F(MetricsFileTest, PassWritesItsFiguresAndOnlyTheSeriesItHas) {
  settings().Metrics = true;
  SetDisk(kTotal, kUsed);
  PassAt(2017, 4, 18, 15, 38, 2);

  Exposition e = Parse(ReadProgramFile("kelvra.prom"));
  EXPECT_EQ(e.problems, std::vector<std::string>{});
  // With neither a threshold nor a forecast set, exactly these five series are written, and
  // nothing else.
  const std::map<std::string, int64_t> expected = {
      {"kelvra_disk_size_bytes", kTotal},
      {"kelvra_disk_used_bytes", kUsed},
      {"kelvra_disk_free_bytes", kTotal - kUsed},
      {"kelvra_last_check_timestamp_seconds", 1492529882},  // 2017-04-18 15:38:02 UTC
      {"kelvra_daily_average_bytes", kUsed},
  };
  EXPECT_EQ(e.values, expected);
  for (const auto& [name, labels] : e.labels)
    EXPECT_EQ(labels, "{drive=\"C\",mountpoint=\"/\"}") << name;
  // The temporary file used for the replace does not remain after the pass.
  EXPECT_FALSE(ProgramFileExists("kelvra.prom.tmp"));

  // With a threshold and a forecast that gives a date, their series join in.
  settings().AlertPercent = 30;
  settings().ForecastDays = 3;
  // Two earlier days in C.avg, 1,000 bytes apart.
  WriteProgramFile("C.avg", "42842-45,210,885,168\r\n42843-45,210,886,168\r\n");
  // Total is used plus 10,000, so at 1,000 bytes a day the drive fills 10 days after 19 April, on
  // 29 April.
  SetDisk(45210887168 + 10000, kUsed);  // full in 10 days
  PassAt(2017, 4, 19, 15, 38, 2);
  e = Parse(ReadProgramFile("kelvra.prom"));
  EXPECT_EQ(e.problems, std::vector<std::string>{});
  EXPECT_EQ(e.values["kelvra_alert_active"], 1);
  EXPECT_EQ(e.values["kelvra_forecast_growth_bytes_per_day"], 1000);
  // 29 April 2017, 00:00 UTC.
  EXPECT_EQ(e.values["kelvra_forecast_full_timestamp_seconds"], 1493424000);
  EXPECT_EQ(e.values["kelvra_disk_free_bytes"], 10000);
}

TEST_F(MetricsFileTest, HourlyForecastAddsItsGrowthAndFillTime) {
  settings().Metrics = true;
  settings().ForecastHours = 1;
  // Six figures before 15:40 (slot 188) growing 1,000 a slot, then the
  // pass's own; 60,000 bytes of room are 60 slots, 5 hours.
  std::string ring;
  // Slot 182 holds 10,000,000 - 6 × 1,000 = 9,994,000, up to 9,999,000 at slot 187.
  for (int slot = 182; slot <= 187; ++slot)
    ring += std::to_string(slot) + "-" + std::to_string(10000000 - (188 - slot) * 1000) + "\r\n";
  WriteProgramFile("C.log", ring);
  SetDisk(10060000, 10000000);
  PassAt(2017, 4, 18, 15, 38, 2);
  Exposition e = Parse(ReadProgramFile("kelvra.prom"));
  EXPECT_EQ(e.problems, std::vector<std::string>{});
  // 1,000 bytes a slot at 12 slots an hour gives 12,000 bytes an hour.
  EXPECT_EQ(e.values["kelvra_forecast_growth_bytes_per_hour"], 12000);
  // 60,000 bytes free at 1,000 a slot is 60 slots, 5 hours after the pass time.
  EXPECT_EQ(e.values["kelvra_forecast_hourly_full_timestamp_seconds"], 1492529882 + 5 * 3600);
  // ForecastDays is not set, so no daily growth series appears.
  EXPECT_EQ(e.values.count("kelvra_forecast_growth_bytes_per_day"), 0u);

  // A shrinking drive keeps its growth but has no fill time.
  SetDisk(10060000, 9000000);
  // Used falls 1,000,000 bytes below the ring's last figure, so the growth turns negative.
  PassAt(2017, 4, 18, 15, 43, 2);
  e = Parse(ReadProgramFile("kelvra.prom"));
  EXPECT_LT(e.values["kelvra_forecast_growth_bytes_per_hour"], 0);
  EXPECT_EQ(e.values.count("kelvra_forecast_hourly_full_timestamp_seconds"), 0u);
}

TEST_F(MetricsFileTest, DriveThatCannotBeQueriedLeavesOutTheDiskSeries) {
  settings().Metrics = true;
  settings().AlertPercent = 90;
  settings().ForecastHours = 1;
  std::string ring;
  for (int slot = 180; slot <= 187; ++slot) ring += std::to_string(slot) + "-1000\r\n";
  WriteProgramFile("C.log", ring);  // figures enough, but no size to forecast against
  // Sizes of -1 stand for a drive that cannot be queried: the size, used and free series and the
  // hourly forecast are left out, and the alert reads 0.
  env_.disks["/"] = DiskSpace{-1, -1};
  PassAt(2017, 4, 18, 15, 38, 2);
  const Exposition e = Parse(ReadProgramFile("kelvra.prom"));
  EXPECT_EQ(e.problems, std::vector<std::string>{});
  const std::map<std::string, int64_t> expected = {
      {"kelvra_last_check_timestamp_seconds", 1492529882},
      {"kelvra_daily_average_bytes", 1000},  // the ring's earlier figures
      {"kelvra_alert_active", 0},
  };
  EXPECT_EQ(e.values, expected);
}

TEST_F(MetricsFileTest, LabelValuesAreEscaped) {
  // Default figures yield only the last-check series, with value 0 and its HELP and TYPE lines.
  MetricsFigures f;
  f.Drive = "D";
  f.MountPoint = "/srv/a \"b\"\\c\nd";
  EXPECT_EQ(MetricsText(f),
            "# HELP kelvra_last_check_timestamp_seconds Unix time of the latest check of the "
            "drive.\n# TYPE kelvra_last_check_timestamp_seconds gauge\n"
            "kelvra_last_check_timestamp_seconds{drive=\"D\",mountpoint=\"/srv/a "
            "\\\"b\\\"\\\\c\\nd\"} 0\n");
}

// Label values must be UTF-8: bytes that are not become '?', valid
// characters of any length stay.
TEST_F(MetricsFileTest, LabelBytesOutsideUtf8BecomeQuestionMarks) {
  const struct {
    const char* value;
    const char* label;
  } cases[] = {
      {"/srv/\xc3\xa4\xe2\x82\xac\xf0\x9f\x92\xbe", "/srv/\xc3\xa4\xe2\x82\xac\xf0\x9f\x92\xbe"},
      {"/srv/\xc3", "/srv/?"},       // cut at the end
      {"\xc3/a", "?/a"},             // cut before another character
      {"\xa4", "?"},                 // a stray continuation byte
      {"\xc0\xaf", "??"},            // an overlong '/'
      {"\xed\xa0\x80", "???"},       // a surrogate
      {"\xf4\x90\x80\x80", "????"},  // beyond U+10FFFF
      {"\xff\\\"", "?\\\\\\\""},     // escaping goes on after it
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    MetricsFigures f;
    f.Drive = "D";
    f.MountPoint = c.value;
    const std::string text = MetricsText(f);
    // The match includes the closing quote and brace, so the whole label value is checked and not
    // just a prefix.
    const std::string expected = std::string("mountpoint=\"") + c.label + "\"}";
    EXPECT_NE(text.find(expected), std::string::npos) << text;
  }
}

TEST_F(MetricsFileTest, FailedWriteIsLoggedOncePerDayAndThePassGoesOn) {
  settings().Metrics = true;
  SetDisk(kTotal, kUsed);
  WriteProgramFile("kelvra.prom", "old\n");
  // Every replace of kelvra.prom fails while this fault is set.
  utc_env_.FailReplaces(testing_support::FaultInjectionEnv::kAlways, "kelvra.prom");
  const std::string failure =
      "30103: [Function=DiskSpaceLib.WriteMetricsFile][File=kelvra.prom][Error=cannot be "
      "written: No space left on device][Note=The check goes on]";
  // The failure line is logged only on the first failing pass of a day. After the write succeeds
  // at 11:00 on the 19th, the failing pass at 12:00 logs it again; every pass still logs its end
  // line.
  const struct {
    int day, hour;
    bool writable;
    std::vector<std::string> logged;
  } steps[] = {
      {18, 10, false, {failure, "70000: DiskSpaceLib.DoItAll(end), host=SRV1"}},
      {18, 11, false, {"70000: DiskSpaceLib.DoItAll(end), host=SRV1"}},
      {19, 10, false, {failure, "70000: DiskSpaceLib.DoItAll(end), host=SRV1"}},
      {19, 11, true, {"70000: DiskSpaceLib.DoItAll(end), host=SRV1"}},
      {19, 12, false, {failure, "70000: DiskSpaceLib.DoItAll(end), host=SRV1"}},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(std::to_string(step.day) + " " + std::to_string(step.hour));
    if (step.writable) {
      utc_env_.ClearFaults();
    } else {
      utc_env_.FailReplaces(testing_support::FaultInjectionEnv::kAlways, "kelvra.prom");
    }
    PassAt(2017, 4, step.day, step.hour, 0);
    std::vector<std::string> logged;
    // Start lines are dropped, leaving only the failure and end lines.
    for (const std::string& line : TakeLogged({"30103", "70000"}))
      if (line.find("(start)") == std::string::npos) logged.push_back(line);
    EXPECT_EQ(logged, step.logged);
  }
  // The writable pass replaced the old content.
  EXPECT_NE(ReadProgramFile("kelvra.prom"), "old\n");
}

// The machine's own conversion of local time, under two zone rules.
TEST(UnixSeconds, FollowsTheTimeZoneRules) {
  // TZ is saved and restored afterwards, so later tests see the original zone.
  const char* saved = std::getenv("TZ");
  const std::string saved_tz = saved ? saved : "";
  const struct {
    const char* tz;
    // In April CEST is two hours ahead of UTC, so the same local time is 7,200 seconds earlier.
    int64_t seconds;  // of 18 April 2017 15:38:02 local time
  } cases[] = {{"UTC0", 1492529882}, {"CET-1CEST,M3.5.0,M10.5.0/3", 1492529882 - 7200}};
  for (const auto& c : cases) {
    ::setenv("TZ", c.tz, 1);
    ::tzset();
    // tzset just above makes the new TZ take effect before the conversion.
    EXPECT_EQ(DefaultEnv()->UnixSeconds(EncodeDateTime(2017, 4, 18, 15, 38, 2)), c.seconds) << c.tz;
  }
  if (saved) {
    ::setenv("TZ", saved_tz.c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
}

}  // namespace
}  // namespace kelvra
