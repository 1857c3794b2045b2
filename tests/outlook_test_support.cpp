/*
 * Implements the outlook fixture. SetUp routes every pass through utc_env_, which wraps env_, so
 * the disk figures and clock the test sets on env_ still apply while the faults set on utc_env_
 * are injected. The state of each outlook module is reset both before and after a test so that no
 * alert or forecast carries over. SetDisk, PassAt and TakeLogged form the usual sequence: set the
 * figures, run a pass at a time, then collect and delete the logged lines.
 */
#include "tests/outlook_test_support.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "monitor/check_pass.h"
#include "monitor/fill_forecast.h"
#include "monitor/history_store.h"
#include "monitor/hourly_forecast.h"
#include "monitor/metrics_file.h"
#include "monitor/settings.h"
#include "monitor/status_page.h"
#include "monitor/usage_alerts.h"
#include "support/global_settings.h"

namespace kelvra {
namespace testing_support {

int64_t UtcEnv::UnixSeconds(TDateTime local) {
  constexpr double kUnixEpochDay = 25569;  // 1 January 1970
  // TDateTime counts days from 30/12/1899, so 2017-04-18 00:00 is 42843, which gives (42843 -
  // 25569) × 86400 = 1,492,473,600. Adding 0.0005 keeps a value that falls a hair short of a whole
  // second from being floored down one.
  return static_cast<int64_t>(std::floor((local - kUnixEpochDay) * 86400.0 + 0.0005));
}

void OutlookTest::SetUp() {
  KelvraTest::SetUp();
  SetEnvForTesting(&utc_env_);
  // The module state outlives a single test, so it is cleared before any pass runs.
  ResetHistoryForTesting();
  ResetUsageAlertForTesting();
  ResetFillForecastForTesting();
  ResetMetricsFileForTesting();
  ResetHourlyForecastForTesting();
  ResetStatusPageForTesting();
  gSettings.Drive = "C";
  gSettings.Title = "KELVRA";
  gSettings.i64Min = -1;
  gSettings.i64Max = -1;
  gSettings.JpgFile = "";  // no chart: these tests are about other files
  // Level 7 records every line, so TakeLogged can find any code.
  GlobalSettings.Log.Level = 7;
  GlobalSettings.Log.BaseName = "WOLTRAX";
  GlobalSettings.Log.AppName = "WOLTRAX";
  GlobalSettings.HostName = "SRV1";
}

void OutlookTest::TearDown() {
  // The state is reset before the base teardown so that nothing leaks into the next test.
  ResetHistoryForTesting();
  ResetUsageAlertForTesting();
  ResetFillForecastForTesting();
  ResetMetricsFileForTesting();
  ResetHourlyForecastForTesting();
  ResetStatusPageForTesting();
  KelvraTest::TearDown();
}

void OutlookTest::SetDisk(int64_t total, int64_t used) {
  // DiskSpace takes the total and the free bytes, so free is total minus used.
  env_.disks["/"] = DiskSpace{total, total - used};
}

void OutlookTest::PassAt(int year, int month, int day, int hour, int minute, int second) {
  env_.SetNow(year, month, day, hour, minute, second);
  DoItAll(false, false);
}

std::vector<std::string> OutlookTest::TakeLogged(const std::vector<std::string>& codes) {
  std::vector<std::string> out;
  std::vector<std::filesystem::path> logs;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
    const std::string name = entry.path().filename().string();
    // rfind with position 0 is a prefix test: it matches only names that begin with "WOLTRAX-".
    if (name.rfind("WOLTRAX-", 0) == 0) logs.push_back(entry.path());
  }
  std::sort(logs.begin(), logs.end());  // dated names sort by day
  for (const auto& path : logs) {
    for (const CsvRecord& record : ParseCsvLog(ReadFileText(path.string()))) {
      if (std::find(codes.begin(), codes.end(), record.code) != codes.end())
        out.push_back(record.code + ": " + record.message);
    }
    // Each log is deleted once read, so the next call returns only lines from later passes.
    std::filesystem::remove(path);
  }
  return out;
}

}  // namespace testing_support
}  // namespace kelvra
