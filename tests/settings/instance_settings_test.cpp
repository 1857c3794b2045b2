/*
 * Tests InstanceSettingsText, which writes the settings text for another drive letter and mount
 * point from the own drive's settings and log settings. Each test checks that text by reading it
 * back with ReadSettingsText. OwnDrive gives the source settings as a start would read them.
 * ReadBack fills every target field with a value the text must overwrite. ExpectNoFindings
 * requires the text to read with no ignored line, no refused value and no start error.
 */
#include "settings/instance_settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "identity/global_settings.h"
#include "settings/settings.h"
#include "text/text_helpers.h"

namespace kelvra {
namespace {

// The own drive's settings as a start reads them from its file.
struct OwnDrive {
  // Fails the test if the source text has any ignored line or refused value, so every test starts
  // from settings that read without findings.
  explicit OwnDrive(const std::string& file_text) {
    const SettingsFindings findings = ReadSettingsText(file_text, settings, log);
    EXPECT_TRUE(findings.ignored_lines.empty() && findings.rejected.empty()) << file_text;
  }
  tSettings settings;
  tLog log;
};

// Appended after the default text: its Title, Syslog, SyslogTrap and DaysOfFilesRetained lines
// come later and win. Each forecast is on, so AlertDays and AlertHours are taken.
const char kEveryOptInOn[] =
    "Title:Web Server\r\n"
    "Syslog:127.0.0.2\r\n"
    "SyslogTrap:5\r\n"
    "DaysOfFilesRetained:30\r\n"
    "AlertPercent:85\r\n"
    "ForecastDays:30\r\n"
    "AlertDays:14\r\n"
    "Metrics:Yes\r\n"
    "ForecastHours:12\r\n"
    "AlertHours:48\r\n"
    "StatusPage:Yes\r\n"
    "AllFileSystems:Yes\r\n";

// Settings and log settings that differ from what the instance text sets
// in every field, so that a key the text lacks shows as a value not read.
struct ReadBack {
  // Derived fields differ from the intended ones by one or by negation, so a key missing from the
  // text shows as a mismatch. For example, an intended AlertPercent of 85 starts here as 86.
  explicit ReadBack(const tSettings& intended) {
    settings.RunAsDaemon = true;
    settings.RemoteComputer = "NOT READ";
    settings.Debug = true;
    settings.Drive = "Q";
    settings.Title = "NOT READ";
    settings.i64Min = 5;
    settings.i64Max = 5;
    settings.LogFile = "NOT READ";
    settings.JpgFile = "NOT READ";
    settings.Mount = "/not-read";
    settings.MountRefused = true;
    settings.MountRequired = false;
    settings.AllFileSystems = true;
    settings.AlertPercent = intended.AlertPercent + 1;
    settings.ForecastDays = intended.ForecastDays + 1;
    settings.AlertDays = intended.AlertDays + 1;
    settings.Metrics = !intended.Metrics;
    settings.ForecastHours = intended.ForecastHours + 1;
    settings.AlertHours = intended.AlertHours + 1;
    settings.StatusPage = !intended.StatusPage;
    log.SyslogHost = "NOT READ";
    log.Level = 99;
    log.DaysOfFilesRetained = 99;
  }
  tSettings settings;
  tLog log;
};

// The text is streamed with each failure so the written file can be seen.
void ExpectNoFindings(const SettingsFindings& findings, const std::string& text) {
  EXPECT_TRUE(findings.ignored_lines.empty()) << findings.ignored_lines.front() << "\n" << text;
  EXPECT_TRUE(findings.rejected.empty()) << findings.rejected.front() << "\n" << text;
  EXPECT_EQ(findings.start_error, "");
}

TEST(InstanceSettings, ReadsBackAsTheOwnDriveWithTheInstancesDriveAndMount) {
  // Runs with the opt-in keys off (the defaults) and on (with kEveryOptInOn).
  for (const std::string& own_text :
       {DefaultSettingsText("C"), DefaultSettingsText("C") + kEveryOptInOn}) {
    SCOPED_TRACE(own_text);
    const OwnDrive own(own_text);
    // The lower-case letter 'd' is read back as "D", and the blank inside the mount is kept.
    const std::string text = InstanceSettingsText('d', "/srv/Data two", own.settings, own.log);
    ReadBack back(own.settings);
    const SettingsFindings findings = ReadSettingsText(text, back.settings, back.log);
    ExpectNoFindings(findings, text);

    const tSettings& s = back.settings;
    // Run mode, remote computer, Debug, MIN, MAX and the file names come back at their defaults,
    // not the own drive's. The title, log settings and alert keys are carried over.
    EXPECT_FALSE(s.RunAsDaemon);
    EXPECT_EQ(s.RemoteComputer, "");
    EXPECT_FALSE(s.Debug);
    EXPECT_EQ(s.Drive, "D");
    EXPECT_EQ(s.Mount, "/srv/Data two");
    EXPECT_FALSE(s.MountRefused);
    EXPECT_TRUE(s.MountRequired);
    EXPECT_FALSE(s.AllFileSystems);  // the own drive's alone
    EXPECT_EQ(s.Title, own.settings.Title);
    EXPECT_EQ(s.i64Min, -1);
    EXPECT_EQ(s.i64Max, -1);
    EXPECT_EQ(s.LogFile, UpperAscii(kDefaultDayRingFileName));
    EXPECT_EQ(s.JpgFile, "KELVRA.JPG");
    EXPECT_EQ(back.log.SyslogHost, own.log.SyslogHost);
    EXPECT_EQ(back.log.Level, own.log.Level);  // 3 and 5: none to raise
    EXPECT_EQ(back.log.DaysOfFilesRetained, own.log.DaysOfFilesRetained);
    EXPECT_EQ(s.AlertPercent, own.settings.AlertPercent);
    EXPECT_EQ(s.ForecastDays, own.settings.ForecastDays);
    EXPECT_EQ(s.AlertDays, own.settings.AlertDays);
    EXPECT_EQ(s.Metrics, own.settings.Metrics);
    EXPECT_EQ(s.ForecastHours, own.settings.ForecastHours);
    EXPECT_EQ(s.AlertHours, own.settings.AlertHours);
    EXPECT_EQ(s.StatusPage, own.settings.StatusPage);
  }
}

TEST(InstanceSettings, NamesItsMountInANoteAndWritesEveryKeyInTheDefaultFilesOrderFirst) {
  const OwnDrive own(DefaultSettingsText("C"));
  const std::string text = InstanceSettingsText('D', "/srv", own.settings, own.log);
  std::vector<std::string> lines;
  ForEachLine(text, [&lines](std::string_view line) { lines.emplace_back(line); });
  ASSERT_FALSE(lines.empty());
  // The first line is a '#' note naming the mount; the key checks below skip it.
  EXPECT_EQ(lines.front(), "# Written for the file system mounted at /srv");
  // Equal counts of LF, CR and lines mean each line ends in CRLF.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), static_cast<long>(lines.size()));
  EXPECT_EQ(std::count(text.begin(), text.end(), '\r'), static_cast<long>(lines.size()));

  // The expected order: the default file's keys, then Mount, MountRequired and the opt-in keys.
  std::vector<std::string> expected_keys;
  ForEachLine(DefaultSettingsText("D"), [&expected_keys](std::string_view line) {
    // A key is the text before the first colon.
    expected_keys.emplace_back(line.substr(0, line.find(':')));
  });
  for (const char* key : {"Mount", "MountRequired", "AlertPercent", "ForecastDays", "AlertDays",
                          "Metrics", "ForecastHours", "AlertHours", "StatusPage", "AllFileSystems"})
    expected_keys.emplace_back(key);
  std::vector<std::string> keys;
  for (size_t i = 1; i < lines.size(); ++i) keys.push_back(lines[i].substr(0, lines[i].find(':')));
  EXPECT_EQ(keys, expected_keys);
  // Off is written out, not left to a missing key.
  for (const char* line : {"AlertPercent:0", "AlertDays:0", "Metrics:No", "StatusPage:No"})
    EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
}

// The instance level is at least 3: own levels 0 and 2 become 3, while 5 and 7 are kept.
TEST(InstanceSettings, SyslogTrapIsAtLeastTheAlertsLevel) {
  const struct {
    int own_level;
    int instance_level;
  } cases[] = {{0, 3}, {2, 3}, {3, 3}, {5, 5}, {7, 7}};
  for (const auto& c : cases) {
    OwnDrive own(DefaultSettingsText("C"));
    own.log.Level = c.own_level;
    const std::string text = InstanceSettingsText('e', "/data", own.settings, own.log);
    tSettings settings;
    tLog log;
    ExpectNoFindings(ReadSettingsText(text, settings, log), text);
    EXPECT_EQ(log.Level, c.instance_level) << c.own_level;
  }
}

// '@' and '[' lie just outside 'A'..'Z', and '{' lies just after 'z'. The refused mounts are
// empty, relative, end in a blank or control character, or hold a line break that would start a
// line of its own (such as "MIN:x"). Each is refused with an empty text.
TEST(InstanceSettings, RefusesWhatCannotBeWrittenAsIntended) {
  const OwnDrive own(DefaultSettingsText("C"));
  const struct {
    char letter;
    const char* mount;
  } refused[] = {
      {'1', "/srv"},   {'@', "/srv"},      {'[', "/srv"},     {'{', "/srv"},
      {'d', ""},       {'d', "srv"},       {'d', "/srv "},    {'d', "/srv\t"},
      {'d', "/srv\n"}, {'d', "/a\nMIN:x"}, {'d', "/srv\x7F"}, {'d', "/a\rb"},
  };
  for (const auto& c : refused)
    EXPECT_EQ(InstanceSettingsText(c.letter, c.mount, own.settings, own.log), "")
        << c.letter << " " << CleanText(c.mount);

  // Bytes beyond ASCII and inner blanks are a mount point like any other.
  for (const char* mount : {"/srv/daten-\xC3\xBC", "/mnt/a b", "/"}) {
    // The letter 'z' is written as Drive "Z", and the mount reads back byte for byte.
    const std::string text = InstanceSettingsText('z', mount, own.settings, own.log);
    tSettings settings;
    tLog log;
    ExpectNoFindings(ReadSettingsText(text, settings, log), text);
    EXPECT_EQ(settings.Mount, mount);
    EXPECT_EQ(settings.Drive, "Z");
  }
}

// The line breaks in the title and syslog host are written as '?' and the values come back in
// capitals, so no MIN or Junk line appears and i64Min stays -1. AlertDays and AlertHours are
// written as 0 because their forecasts are off.
TEST(InstanceSettings, OwnValuesThatAReadWouldRefuseAreWrittenSoThatNothingIsRefused) {
  tSettings own;
  tLog own_log;
  own.Title = "Web\nMIN:abc";  // a line break would give a MIN line of its own
  own_log.SyslogHost = "127.0.0.1\nJunk:1";
  own.AlertDays = 10;   // without ForecastDays
  own.AlertHours = 24;  // without ForecastHours
  own.ForecastDays = 0;
  own.ForecastHours = 0;
  const std::string text = InstanceSettingsText('f', "/home", own, own_log);
  tSettings settings;
  tLog log;
  ExpectNoFindings(ReadSettingsText(text, settings, log), text);
  EXPECT_EQ(settings.Title, "WEB?MIN:ABC");
  EXPECT_EQ(settings.i64Min, -1);
  EXPECT_EQ(log.SyslogHost, "127.0.0.1?JUNK:1");
  EXPECT_EQ(settings.AlertDays, 0);
  EXPECT_EQ(settings.AlertHours, 0);
}

}  // namespace
}  // namespace kelvra
