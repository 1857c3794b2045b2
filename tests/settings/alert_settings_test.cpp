/*
 * Checks how LoadSettings turns the alert, forecast, metrics, status-page, Drive, Mount and log
 * keys of Kelvra.dat into settings fields and 30102 events. Each test writes the file through the
 * OutlookTest fixture, loads it, compares the fields, and takes the logged 30102 lines with
 * TakeLogged. Bad builds the exact text of one event, so each expected list reads as key, value,
 * error and note. A refused value never makes the load fail: the field is left off or 0 and the
 * lines after it are still read.
 */
#include "settings/alert_settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "identity/global_settings.h"
#include "settings/settings.h"
#include "tests/fixtures/outlook_test_support.h"

namespace kelvra {
namespace {

using testing_support::OutlookTest;
using AlertSettingsTest = OutlookTest;

// Builds one expected 30102 line; Bad("Metrics", "1", "neither Yes nor No", "No metrics file is
// written") gives "30102: [Function=DiskSpaceLib.LoadSettings][Key=Metrics][Value=1][Error=neither
// Yes nor No][Note=No metrics file is written]".
std::string Bad(const char* key, const char* value, const char* error, const char* note) {
  return std::string("30102: [Function=DiskSpaceLib.LoadSettings][Key=") + key +
         "][Value=" + value + "][Error=" + error + "][Note=" + note + "]";
}

// Keys match in any letter case and values are trimmed, so "forecastdays: 14 " gives 14. Quoted
// values come back in capitals ("two weeks" as "TWO WEEKS"). 4294967386 is 2^32 + 90, so a value
// cut to 32 bits would read as a valid 90; the case shows it is refused instead. When a key
// repeats, an earlier refused line that a later good line replaces logs nothing. A long value is
// quoted as its first 40 characters followed by "...".
TEST_F(AlertSettingsTest, GoodValuesSetTheFeaturesAndBadOnesTurnThemOffWithOneEventEach) {
  const struct {
    const char* what;
    const char* lines;  // the file ends with SyslogTrap:3, so events go out after the whole file
    // Expected fields after the load; 0 and false mean the feature is off.
    int32_t alert_percent, forecast_days, alert_days;
    bool metrics;
    std::vector<std::string> logged;
  } cases[] = {
      {"all on",
       "AlertPercent:90\r\nforecastdays: 14 \r\nALERTDAYS:30\r\nMetrics:yes\r\n",
       90,
       14,
       30,
       true,
       {}},
      {"all off",
       "AlertPercent:0\r\nForecastDays:0\r\nAlertDays:0\r\nMetrics:No\r\n",
       0,
       0,
       0,
       false,
       {}},
      {"limits",
       "AlertPercent:100\r\nForecastDays:288\r\nAlertDays:3650\r\n",
       100,
       288,
       3650,
       false,
       {}},
      {"lowest", "AlertPercent:1\r\nForecastDays:3\r\nAlertDays:1\r\n", 1, 3, 1, false, {}},
      {"not numbers",
       "AlertPercent:95%\r\nForecastDays:two weeks\r\nAlertDays:\r\nMetrics:1\r\n",
       0,
       0,
       0,
       false,
       {Bad("AlertPercent", "95%", "not a whole number; allowed: 0 (off) or 1 to 100",
            "Usage alerts are off"),
        Bad("ForecastDays", "TWO WEEKS", "not a whole number; allowed: 0 (off) or 3 to 288",
            "The fill forecast is off"),
        Bad("AlertDays", "", "not a whole number; allowed: 0 (off) or 1 to 3650",
            "Fill alerts are off"),
        Bad("Metrics", "1", "neither Yes nor No", "No metrics file is written")}},
      {"out of range",
       "AlertPercent:101\r\nForecastDays:2\r\nAlertDays:-1\r\n",
       0,
       0,
       0,
       false,
       {Bad("AlertPercent", "101", "out of range; allowed: 0 (off) or 1 to 100",
            "Usage alerts are off"),
        Bad("ForecastDays", "2", "out of range; allowed: 0 (off) or 3 to 288",
            "The fill forecast is off"),
        Bad("AlertDays", "-1", "out of range; allowed: 0 (off) or 1 to 3650",
            "Fill alerts are off")}},
      {"beyond 32 bits",
       "AlertPercent:4294967386\r\n",
       0,
       0,
       0,
       false,
       {Bad("AlertPercent", "4294967386", "out of range; allowed: 0 (off) or 1 to 100",
            "Usage alerts are off")}},
      {"fill alert without the forecast",
       "AlertDays:7\r\n",
       0,
       0,
       0,
       false,
       {Bad("AlertDays", "7", "needs the fill forecast (ForecastDays)", "Fill alerts are off")}},
      {"the last line of a key wins",
       "AlertPercent:x\r\nAlertPercent:80\r\nMetrics:Yes\r\nMetrics:maybe\r\n",
       80,
       0,
       0,
       false,
       {Bad("Metrics", "MAYBE", "neither Yes nor No", "No metrics file is written")}},
      {"a long value is cut",
       "Metrics:yes-please-write-the-metrics-file-every-five-minutes\r\n",
       0,
       0,
       0,
       false,
       {Bad("Metrics", "YES-PLEASE-WRITE-THE-METRICS-FILE-EVERY-...", "neither Yes nor No",
            "No metrics file is written")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from fresh settings, so a value from the case before cannot pass as read.
    settings() = tSettings{};
    // MIN:5 follows the keys under test, so the i64Min check shows that reading goes on past a
    // refused value.
    WriteProgramFile("Kelvra.dat", std::string(c.lines) + "MIN:5\r\nSyslogTrap:3\r\n");
    // Refused values are reported as events only; LoadSettings still returns true.
    ASSERT_TRUE(LoadSettings(drive().Place, settings(), event_log()));
    EXPECT_EQ(settings().AlertPercent, c.alert_percent);
    EXPECT_EQ(settings().ForecastDays, c.forecast_days);
    EXPECT_EQ(settings().AlertDays, c.alert_days);
    EXPECT_EQ(settings().Metrics, c.metrics);
    EXPECT_EQ(settings().i64Min, 5);  // lines after a bad value are still read
    // The expected events follow the order of the lines in the file.
    EXPECT_EQ(TakeLogged({"30102"}), c.logged);
  }
}

// A Mount that is no absolute directory is refused at a start with 30102,
// as other bad values are, naming the key and why.
TEST_F(AlertSettingsTest, RefusedMountIsReportedAtAStart) {
  // A relative Mount is refused while the load still succeeds; MountRefused records the refusal.
  settings() = tSettings{};
  WriteProgramFile("Kelvra.dat", "Drive:D\r\nMount:srv\r\nSyslogTrap:3\r\n");
  ASSERT_TRUE(LoadSettings(drive().Place, settings(), event_log()));
  EXPECT_TRUE(settings().MountRefused);
  EXPECT_EQ(TakeLogged({"30102"}),
            std::vector<std::string>{Bad("Mount", "srv",
                                         "not an absolute directory (it must begin with /)",
                                         "The drive is not checked until Mount is fixed")});
}

// A Drive that is not a letter A to Z leaves no drive (the pass then says
// so at every check) and is reported once; the last DRIVE line decides.
TEST_F(AlertSettingsTest, DriveThatIsNoLetterLeavesNoDriveAndIsReported) {
  // The note and error are shared by every refused Drive case below.
  const std::string kNote = "No drive is checked unless one is named on the command line";
  const std::string kError = "not a drive letter; allowed: A to Z";
  // An empty Drive gives no drive and no event, and a blank around a value is trimmed (" 1 " is
  // quoted as "1"). DEL is quoted as '?', while the bytes above ASCII are quoted as they stand.
  const struct {
    const char* what;
    std::string lines;
    const char* drive;
    std::vector<std::string> logged;
  } cases[] = {
      {"a letter", "Drive:d\r\n", "D", {}},
      {"empty", "Drive:\r\n", "", {}},
      {"half a UTF-8 character kept",
       "Drive:\xc3\xa4\r\n",
       "",
       {Bad("Drive", "\xc3\xa4", kError.c_str(), kNote.c_str())}},
      {"a digit", "Drive: 1 \r\n", "", {Bad("Drive", "1", kError.c_str(), kNote.c_str())}},
      {"DEL", "Drive:\x7f\r\n", "", {Bad("Drive", "?", kError.c_str(), kNote.c_str())}},
      {"a later letter wins", "Drive:1\r\nDrive:E\r\n", "E", {}},
      {"a later bad value wins",
       "Drive:E\r\nDrive:_\r\n",
       "",
       {Bad("Drive", "_", kError.c_str(), kNote.c_str())}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    settings() = tSettings{};
    // SyslogTrap:3 comes last, so the Drive events are not filtered out.
    WriteProgramFile("Kelvra.dat", c.lines + "SyslogTrap:3\r\n");
    ASSERT_TRUE(LoadSettings(drive().Place, settings(), event_log()));
    EXPECT_EQ(settings().Drive, c.drive);
    EXPECT_EQ(TakeLogged({"30102"}), c.logged);
  }
}

// The integer keys of the log settings refuse what every integer key
// refuses; the value is then 0, as ever, and the refusal is logged like
// the other keys' (a refused SyslogTrap sets the level that filters it).
TEST_F(AlertSettingsTest, LogKeysThatAreNoIntegerGiveZeroAndAreReported) {
  // "$E" is hexadecimal 14 and is taken. In the last case the trailing blank makes SyslogTrap
  // refused, so the level is 0. That level filters the DaysOfFilesRetained:x event, so nothing is
  // logged even though the days are 0.
  const struct {
    const char* what;
    const char* lines;
    int32_t days;
    std::vector<std::string> logged;
  } cases[] = {
      {"days as a word",
       "DaysOfFilesRetained:week\r\nSyslogTrap:3\r\n",
       0,
       {Bad("DaysOfFilesRetained", "WEEK", "not a whole number",
            "0 is used: old log files are not purged")}},
      {"days in hexadecimal", "DaysOfFilesRetained:$E\r\nSyslogTrap:3\r\n", 14, {}},
      {"a level with a blank after it", "DaysOfFilesRetained:x\r\nSyslogTrap:3 \r\n", 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    settings() = tSettings{};
    WriteProgramFile("Kelvra.dat", c.lines);
    ASSERT_TRUE(LoadSettings(drive().Place, settings(), event_log()));
    EXPECT_EQ(event_log().DaysOfFilesRetained, c.days);
    EXPECT_EQ(TakeLogged({"30102"}), c.logged);
  }
}

// ForecastHours allows 1 to 24 and AlertHours 1 to 168, with 0 meaning off. AlertHours depends on
// ForecastHours alone: with ForecastDays:14 set and no hourly forecast, AlertHours:4 is still
// refused.
TEST_F(AlertSettingsTest, HourlyForecastAndStatusPageKeys) {
  const struct {
    const char* what;
    const char* lines;
    int32_t forecast_hours, alert_hours;
    bool status_page;
    std::vector<std::string> logged;
  } cases[] = {
      {"all on", "forecasthours: 6 \r\nALERTHOURS:4\r\nStatusPage:yes\r\n", 6, 4, true, {}},
      {"limits", "ForecastHours:24\r\nAlertHours:168\r\nStatusPage:No\r\n", 24, 168, false, {}},
      {"lowest", "ForecastHours:1\r\nAlertHours:1\r\n", 1, 1, false, {}},
      {"bad values",
       "ForecastHours:6h\r\nAlertHours:169\r\nStatusPage:on\r\n",
       0,
       0,
       false,
       {Bad("ForecastHours", "6H", "not a whole number; allowed: 0 (off) or 1 to 24",
            "The hourly forecast is off"),
        Bad("AlertHours", "169", "out of range; allowed: 0 (off) or 1 to 168",
            "Hourly fill alerts are off"),
        Bad("StatusPage", "ON", "neither Yes nor No", "No status page is written")}},
      {"a day is the most the ring holds",
       "ForecastHours:25\r\n",
       0,
       0,
       false,
       {Bad("ForecastHours", "25", "out of range; allowed: 0 (off) or 1 to 24",
            "The hourly forecast is off")}},
      {"hourly alert without the hourly forecast",
       "ForecastDays:14\r\nAlertHours:4\r\n",
       0,
       0,
       false,
       {Bad("AlertHours", "4", "needs the hourly forecast (ForecastHours)",
            "Hourly fill alerts are off")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    settings() = tSettings{};
    WriteProgramFile("Kelvra.dat", std::string(c.lines) + "MIN:5\r\nSyslogTrap:3\r\n");
    ASSERT_TRUE(LoadSettings(drive().Place, settings(), event_log()));
    EXPECT_EQ(settings().ForecastHours, c.forecast_hours);
    EXPECT_EQ(settings().AlertHours, c.alert_hours);
    EXPECT_EQ(settings().StatusPage, c.status_page);
    EXPECT_EQ(settings().i64Min, 5);
    EXPECT_EQ(TakeLogged({"30102"}), c.logged);
  }
}

// Values quoted from the settings file reach the CSV line and the datagram
// with every control character shown as '?': no escape sequence, bell, NUL
// or lone CR gets through.
TEST_F(AlertSettingsTest, QuotedValuesCarryNoControlCharacters) {
  WriteProgramFile("Kelvra.dat", std::string("AlertPercent:9\x1b]0;pwned\x07") + '\0' +
                                     "\r5\r\nDrive:[\x1b[2J\r\n"
                                     "Syslog:127.0.0.1\r\nSyslogTrap:3\r\n");
  ASSERT_TRUE(LoadSettings(drive().Place, settings(), event_log()));
  EXPECT_EQ(TakeLogged({"30102"}),
            (std::vector<std::string>{
                Bad("AlertPercent", "9?]0;PWNED???5",
                    "not a whole number; allowed: 0 (off) or 1 to 100", "Usage alerts are off"),
                Bad("Drive", "[?[2J", "not a drive letter; allowed: A to Z",
                    "No drive is checked unless one is named on the command line")}));
  // Two payloads, one for each refused value.
  const std::vector<std::string> sent = utc_env_.SentPayloads();
  EXPECT_EQ(sent.size(), 2u);
  // Checks every byte of each payload: none below 0x20 and no DEL.
  for (const std::string& payload : sent)
    for (const char ch : payload)
      EXPECT_TRUE(static_cast<unsigned char>(ch) >= 0x20 && ch != '\x7f') << payload;
}

// SyslogTrap:2 on a later line still filters out the 30102 event of the earlier AlertPercent line.
// The refused value is nevertheless 0.
TEST_F(AlertSettingsTest, EventsFollowTheLevelThatTheWholeFileSets) {
  WriteProgramFile("Kelvra.dat", "AlertPercent:abc\r\nSyslogTrap:2\r\n");
  ASSERT_TRUE(LoadSettings(drive().Place, settings(), event_log()));
  EXPECT_EQ(settings().AlertPercent, 0);
  EXPECT_EQ(TakeLogged({"30102"}), std::vector<std::string>{});
}

}  // namespace
}  // namespace kelvra
