/*
 * Checks that the outlook keys leave a check pass as it was when they are absent or all off, and
 * that when they are on, their log lines come after the status line in a fixed order. Each test
 * sets the drive's figures and history files, runs passes at fixed local times, and then either
 * compares every file the passes left or reads back the codes they logged. Replacements of
 * kelvra.prom and index.html are made to fail, so that those steps leave a line whose place in the
 * order the test can check.
 */
#include "outlook/pass_outlook.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "pass/check_pass.h"
#include "settings/settings.h"
#include "tests/fixtures/outlook_test_support.h"

namespace kelvra {
namespace {

using testing_support::OutlookTest;
using PassOutlookTest = OutlookTest;

// Every file of the program directory with its contents.
std::map<std::string, std::string> Snapshot(const std::string& dir) {
  std::map<std::string, std::string> files;
  // Only the top level is read, because directory_iterator does not descend, and each file is
  // keyed by its bare name.
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    files[entry.path().filename().string()] = testing_support::ReadFileText(entry.path().string());
  return files;
}

std::string CsvLine(const std::string& time, const std::string& code, const std::string& text) {
  // Builds one daily-log line as the log writes it. For example, CsvLine("15:38:02", "70000", "x")
  // gives 15:38:02,"[15:38:02.000]","WOLTRAX   ",70000,"x" followed by CRLF.
  return time + ",\"[" + time + ".000]\",\"WOLTRAX   \"," + code + ",\"" + text + "\"\r\n";
}

// The default settings text without any of the outlook keys; round 1 appends those keys, all
// switched off.
constexpr char kDefaults[] =
    "RunAsDaemon:No\r\nRemoteComputer:\r\nDebug:No\r\nDrive:C\r\nTitle:Kelvra\r\nMIN:-1\r\n"
    "MAX:-1\r\nLogFile:Kelvra.ring\r\nJPGFile:Kelvra.JPG\r\nSyslog:\r\nSyslogTrap:7\r\n"
    "DaysOfFilesRetained:0\r\n";

TEST_F(PassOutlookTest, WithoutTheKeysOrWithThemOffThePassIsAsBefore) {
  // The same two passes of a full drive with a growing history, on two days,
  // once from a file without the new keys and once with them all off.
  const char* const extras[] = {
      "",
      "AlertPercent:0\r\nForecastDays:0\r\nAlertDays:0\r\nMetrics:No\r\nForecastHours:0\r\n"
      "AlertHours:0\r\nStatusPage:No\r\n"};
  std::map<std::string, std::string> files[2];
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    // Emptying the directory and running TearDown and SetUp again gives round 1 the same start as
    // round 0: no files, and the history, alert, forecast, metrics and page state all reset.
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path()))
      std::filesystem::remove_all(entry.path());
    TearDown();
    SetUp();
    WriteProgramFile("Kelvra.dat", std::string(kDefaults) + extras[i]);
    ASSERT_TRUE(LoadSettings(drive().Place, settings(), event_log()));
    // Three earlier days; the pass day, 18/04/2017, is day 42843.
    WriteProgramFile("C.avg", "42840-900\r\n42841-950\r\n42842-990\r\n");
    // 999 of 1000 bytes in use, which rounds to 100% in the status line.
    SetDisk(1000, 999);
    PassAt(2017, 4, 18, 15, 38, 2);
    // The second pass falls after midnight, so it starts a second daily log.
    PassAt(2017, 4, 19, 0, 5, 0);
    files[i] = Snapshot(dir_.path());
    // Kelvra.dat is the one file that differs by design between the rounds, so it is left out of
    // the comparison.
    files[i].erase("Kelvra.dat");
  }
  EXPECT_EQ(files[0], files[1]);
  EXPECT_EQ(files[0].count("kelvra.prom"), 0u);
  EXPECT_EQ(files[0].size(), 5u);  // C.avg, KELVRA.RING, scrap.txt and two daily logs
  EXPECT_EQ(files[0]["WOLTRAX-20170418.CSV"],
            CsvLine("15:38:02", "70000", "DiskSpaceLib.DoItAll(start), host=SRV1") +
                CsvLine("15:38:02", "72000", "gSettings.i64Avg=999, iCount=1, sAvgFile=C.avg") +
                CsvLine("15:38:02", "72001",
                        "gSettings.i64Min=999, gSettings.i64Max=999, i64Delta=0, i64Mag=1000, "
                        "gSettings.JpgFile=KELVRA.JPG") +
                CsvLine("15:38:02", "50001",
                        "At 18/04/2017 15:38:02 diskspace used on SRV1 'C' drive was 999 bytes "
                        "(100%).") +
                CsvLine("15:38:03", "70000", "DiskSpaceLib.DoItAll(end), host=SRV1"));
}

TEST_F(PassOutlookTest, AlertForecastAndMetricsComeAfterTheStatusLineInThatOrder) {
  settings().AlertPercent = 90;
  settings().ForecastDays = 3;
  settings().AlertDays = 5;
  settings().Metrics = true;
  WriteProgramFile("C.avg", "42841-950\r\n42842-975\r\n");
  SetDisk(1100, 1000);
  // Every replacement of kelvra.prom fails, so the metrics step leaves a line in the log.
  utc_env_.FailReplaces(testing_support::FaultInjectionEnv::kAlways, "kelvra.prom");
  PassAt(2017, 4, 18, 15, 38, 2);
  std::vector<std::string> codes;
  // Code 70000 opens and closes a pass, so it appears first and last and brackets the other lines;
  // substr keeps only the five-digit code.
  for (const std::string& line : TakeLogged({"50001", "30100", "60100", "30101", "30103", "70000"}))
    codes.push_back(line.substr(0, 5));
  EXPECT_EQ(codes, (std::vector<std::string>{"70000", "50001", "30100", "60100", "30101", "30103",
                                             "70000"}));
}

TEST_F(PassOutlookTest, WithEverythingOnTheHourlyForecastAndPageFollowInThatOrder) {
  settings().AlertPercent = 90;
  settings().ForecastDays = 3;
  settings().AlertDays = 5;
  settings().Metrics = true;
  settings().ForecastHours = 1;
  settings().AlertHours = 168;
  settings().StatusPage = true;
  WriteProgramFile("C.avg", "42841-950\r\n42842-975\r\n");
  // Five ring slots just before slot 188, where a 15:38 pass lands, each rising by one byte.
  WriteProgramFile("C.log", "182-995\r\n183-996\r\n184-997\r\n185-998\r\n186-999\r\n");
  SetDisk(1100, 1000);
  utc_env_.FailReplaces(testing_support::FaultInjectionEnv::kAlways, "kelvra.prom");
  utc_env_.FailReplaces(testing_support::FaultInjectionEnv::kAlways, "index.html");
  PassAt(2017, 4, 18, 15, 38, 2);
  std::vector<std::string> codes;
  for (const std::string& line : TakeLogged(
           {"50001", "30100", "60100", "30101", "60101", "30104", "30103", "30105", "70000"}))
    codes.push_back(line.substr(0, 5));
  EXPECT_EQ(codes, (std::vector<std::string>{"70000", "50001", "30100", "60100", "30101", "60101",
                                             "30104", "30103", "30105", "70000"}));
}

}  // namespace
}  // namespace kelvra
