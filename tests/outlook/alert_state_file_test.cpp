/*
 * Tests the alert state record's text form and the file that keeps it across restarts.
 * AlertStateText and ParseAlertState must round-trip a record, and the parser must reject anything
 * the writer would not produce while leaving its output untouched. ReadAlertStateFile and
 * WriteAlertStateFile accept only a regular file of the given name inside the program directory,
 * and a read fails when the file is for another drive. The restart tests run passes through the
 * OutlookTest fixture and swap in a fresh drive between them, to show that usage, fill and hourly
 * alerts are taken from the file rather than announced again, and that a broken file counts as no
 * alert holding.
 */
#include "outlook/alert_state_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "history/history_store.h"
#include "outlook/fill_forecast.h"
#include "outlook/hourly_forecast.h"
#include "outlook/pass_outlook.h"
#include "outlook/usage_alerts.h"
#include "pass/watched_drive.h"
#include "settings/settings.h"
#include "tests/fixtures/outlook_test_support.h"

namespace kelvra {
namespace {

using testing_support::NewProcessDrive;

using testing_support::OutlookTest;

// Each alert kind holds a flag, a number and a text. Fill is off with an empty text and Hourly's
// number is negative, so the round trip covers both flag values, an empty text and a signed
// number.
AlertStateRecord SampleRecord() {
  AlertStateRecord record;
  record.Drive = "C";
  record.Usage = {true, 42843, "Drive 'C' on SRV1 is 91% full: 910 of 1,000 bytes used."};
  record.Fill = {false, 42840, ""};
  record.Hourly = {true, -1492515000, "Drive 'C' on SRV1 will be full, at 18/04/2017 12:30:00."};
  return record;
}

TEST(AlertStateText, RoundTripsAndRefusesWhatItNeverWrites) {
  const AlertStateRecord record = SampleRecord();
  const std::string text = AlertStateText(record);
  // The first line is the key, a colon, the drive letter and a CRLF ending, nine characters in
  // all.
  EXPECT_EQ(text.substr(0, 9), "Drive:C\r\n");
  AlertStateRecord read;
  ASSERT_TRUE(ParseAlertState(text, &read));
  EXPECT_EQ(read, record);

  // A control character in a text is stored as '?', so no line is split.
  AlertStateRecord with_escape = record;
  // The CR, the LF and the escape byte each become one '?', so the text stays on its Usage line
  // and the embedded "Drive:D" never becomes a key of its own.
  with_escape.Usage.Text = "bad\r\nDrive:D\x1b";
  ASSERT_TRUE(ParseAlertState(AlertStateText(with_escape), &read));
  EXPECT_EQ(read.Usage.Text, "bad??Drive:D?");
  EXPECT_EQ(read.Drive, "C");

  // Each entry breaks one rule of the format. The last holds a number beyond the int64 range,
  // which must be refused rather than wrapped.
  const char* const kBroken[] = {
      "",
      "Drive:C\r\nUsage:1,5,x\r\nFill:0,0,\r\n",                              // a line missing
      "Drive:C\r\nUsage:1,5,x\r\nFill:0,0,\r\nHourly:0,0,\r\nFill:0,0,\r\n",  // twice
      "Drive:C\r\nUsage:2,5,x\r\nFill:0,0,\r\nHourly:0,0,\r\n",               // holds not 0 or 1
      "Drive:C\r\nUsage:1,x5,x\r\nFill:0,0,\r\nHourly:0,0,\r\n",              // no number
      "Drive:C\r\nUsage:1,$10,x\r\nFill:0,0,\r\nHourly:0,0,\r\n",             // not plain decimal
      "Drive:C\r\nUsage:1,5\r\nFill:0,0,\r\nHourly:0,0,\r\n",                 // no text field
      "Drive:C\r\nUsage:1,5,x\r\nFill:0,0,\r\nHourly:0,0,\r\nMore:1\r\n",     // unknown key
      "Drive:c\r\nUsage:1,5,x\r\nFill:0,0,\r\nHourly:0,0,\r\n",               // no drive letter
      "Drive:C\r\n\r\nUsage:1,5,x\r\nFill:0,0,\r\nHourly:0,0,\r\n",           // an empty line
      "Drive:C\r\nUsage:1,99999999999999999999,x\r\nFill:0,0,\r\nHourly:0,0,\r\n",
  };
  for (const char* broken : kBroken) {
    SCOPED_TRACE(broken);
    // A failed parse must leave the caller's record exactly as it was, not half overwritten.
    AlertStateRecord untouched = record;
    EXPECT_FALSE(ParseAlertState(broken, &untouched));
    EXPECT_EQ(untouched, record);
  }
}

class AlertStateFileTest : public OutlookTest {};

TEST_F(AlertStateFileTest, ReadsOnlyAFileOfItsOwnForItsDrive) {
  const AlertStateRecord record = SampleRecord();
  ASSERT_TRUE(WriteAlertStateFile(event_log(), "kelvra.alerts", record));
  AlertStateRecord read;
  ASSERT_TRUE(ReadAlertStateFile("kelvra.alerts", "C", &read));
  EXPECT_EQ(read, record);
  // Another drive's state holds for no alert of this one.
  EXPECT_FALSE(ReadAlertStateFile("kelvra.alerts", "D", &read));

  // "elsewhere" holds a sound record, so each link case below fails because of what stands at the
  // path, not because of the contents it leads to.
  const std::string text = AlertStateText(record);
  WriteProgramFile("elsewhere", text);
  struct Case {
    const char* what;
    std::function<void()> plant;
  };
  const std::string path = ProgramPath("kelvra.alerts");
  const Case cases[] = {
      {"missing", [] {}},
      {"symbolic link", [&] { ASSERT_EQ(symlink("elsewhere", path.c_str()), 0); }},
      {"hard link", [&] { ASSERT_EQ(link(ProgramPath("elsewhere").c_str(), path.c_str()), 0); }},
      {"directory", [&] { ASSERT_EQ(mkdir(path.c_str(), 0755), 0); }},
      {"FIFO", [&] { ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); }},
      {"too large", [&] { WriteProgramFile("kelvra.alerts", text + std::string(20000, '#')); }},
      {"broken", [&] { WriteProgramFile("kelvra.alerts", text.substr(0, text.size() - 3)); }},
  };
  // remove_all clears whatever the previous case planted, whether a file, link, directory or FIFO.
  // After a refused read the record must still equal a default one.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(path);
    c.plant();
    AlertStateRecord untouched;
    EXPECT_FALSE(ReadAlertStateFile("kelvra.alerts", "C", &untouched));
    EXPECT_EQ(untouched, AlertStateRecord{});
  }
  // A name that leaves the program directory is never read.
  EXPECT_FALSE(ReadAlertStateFile(ProgramPath("elsewhere"), "C", &read));
  // Both the absolute path and the relative one climbing out of the directory are refused, even
  // though the file they name holds a valid record.
  EXPECT_FALSE(ReadAlertStateFile("../elsewhere", "C", &read));

  // Written as the history files are: never through a link in its place.
  std::filesystem::remove_all(path);
  ASSERT_EQ(symlink("elsewhere", path.c_str()), 0);
  // With a symbolic link at the name the write fails, and the next check shows the link's target
  // keeps its old contents.
  EXPECT_FALSE(WriteAlertStateFile(event_log(), "kelvra.alerts", record));
  EXPECT_EQ(ReadProgramFile("elsewhere"), text);
}

// A restart forgets what lives in memory; the alert state file is read
// again at the first pass with an alert key on.
class AlertRestartTest : public OutlookTest {
 protected:
  // The drive built by NewProcessDrive replaces the fixture's drive, so between passes only files
  // carry over.
  void Restart() { drive_ = NewProcessDrive(drive(), "", false); }
  // The tests compare inodes to tell whether the file was written again. A result of 0 means the
  // file is absent.
  ino_t AlertFileInode() {
    struct stat st {};
    if (stat(ProgramPath("kelvra.alerts").c_str(), &st) != 0) return 0;
    return st.st_ino;
  }
};

TEST_F(AlertRestartTest, UsageAlertIsNotAnnouncedAgainTheSameDayAndItsEndOnce) {
  const std::vector<std::string> codes = {"30100", "50100"};
  // 950 used of 1,000 is 95%, which is above the 90% alert level set below.
  SetDisk(1000, 950);
  PassAt(2017, 4, 18, 10, 0);
  // Without an alert key no state is kept.
  EXPECT_FALSE(ProgramFileExists("kelvra.alerts"));
  settings().AlertPercent = 90;
  PassAt(2017, 4, 18, 10, 5);
  ASSERT_EQ(TakeLogged(codes).size(), 1u);
  const ino_t written = AlertFileInode();
  ASSERT_NE(written, 0u);
  PassAt(2017, 4, 18, 10, 10);
  // A pass that changes no alert state must leave the same file in place.
  EXPECT_EQ(AlertFileInode(), written) << "rewritten without a change";

  Restart();
  // After the restart the file says the alert already holds today, so nothing is logged.
  PassAt(2017, 4, 18, 10, 15);
  EXPECT_EQ(TakeLogged(codes), std::vector<std::string>{});
  EXPECT_EQ(AlertFileInode(), written);
  // The next day it is announced again, as without a restart.
  Restart();
  PassAt(2017, 4, 19, 10, 0);
  EXPECT_EQ(TakeLogged(codes).size(), 1u);

  SetDisk(1000, 800);
  Restart();
  PassAt(2017, 4, 19, 10, 5);
  EXPECT_EQ(TakeLogged(codes),
            std::vector<std::string>{"50100: Drive 'C' on SRV1 is back below 90% full (80%)."});
  Restart();
  PassAt(2017, 4, 19, 10, 10);
  EXPECT_EQ(TakeLogged(codes), std::vector<std::string>{});
}

TEST_F(AlertRestartTest, FillAlertIsNotAnnouncedAgainTheSameDayButItsForecastIs) {
  // Daily averages on days 42830 to 42842 grow kGrowth a day. Today's used figure, 10,000,000 + 13
  // x 1,000,000, lies on that line, and a size ten growths above it gives 10 days to full, within
  // AlertDays 30. So both the forecast 60100 and the alert 30101 are logged.
  constexpr int64_t kGrowth = 1000000;
  std::string avg;
  for (int64_t day = 42830; day < 42843; ++day)
    avg += std::to_string(day) + "-" + std::to_string(10000000 + (day - 42830) * kGrowth) + "\r\n";
  WriteProgramFile("C.avg", avg);
  settings().ForecastDays = 14;
  settings().AlertDays = 30;
  const int64_t today_used = 10000000 + 13 * kGrowth;
  SetDisk(today_used + 10 * kGrowth, today_used);
  PassAt(2017, 4, 18, 15, 38, 2);
  std::vector<std::string> logged = TakeLogged({"60100", "30101"});
  ASSERT_EQ(logged.size(), 2u);
  EXPECT_EQ(logged[1].substr(0, 6), "30101:");

  Restart();
  // A restart on the same day repeats only the forecast, not the alert.
  PassAt(2017, 4, 18, 15, 43, 2);
  logged = TakeLogged({"60100", "30101"});
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].substr(0, 6), "60100:");

  Restart();
  // Used bytes and size both rise by one growth, so it is still 10 days to full. The new day
  // announces the alert again.
  SetDisk(today_used + 11 * kGrowth, today_used + kGrowth);
  PassAt(2017, 4, 19, 15, 38, 2);
  logged = TakeLogged({"60100", "30101"});
  ASSERT_EQ(logged.size(), 2u);
  EXPECT_EQ(logged[1].substr(0, 6), "30101:");
}

TEST_F(AlertRestartTest, HourlyAlertIsNotAnnouncedAgainWithinTheHourAndItsEndOnce) {
  // Used bytes rise 1,000 every five-minute pass, which is 12,000 an hour. The sixth pass, at
  // 10:25, is the first with enough figures.
  settings().ForecastHours = 1;
  settings().AlertHours = 2;
  const std::vector<std::string> codes = {"30104", "50101"};
  int64_t used = 10000;
  int minute = 0;
  auto pass = [&](int hour, int64_t total = 40000) {
    SetDisk(total, used);
    PassAt(2017, 4, 18, hour, minute);
    used += 1000;
    minute = (minute + 5) % 60;
    return TakeLogged(codes);
  };
  for (int i = 0; i < 5; ++i) EXPECT_EQ(pass(10), std::vector<std::string>{}) << i;
  ASSERT_EQ(pass(10).size(), 1u);  // 10:25: the alert
  // The ring file keeps the figures; the process forgets the alert.
  Restart();
  // The forecast code 60101 is not among the codes taken, so after the restart these passes log
  // nothing until an hour after the first alert line.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(pass(10), std::vector<std::string>{}) << i;  // to 10:55
  Restart();
  for (int i = 0; i < 5; ++i) EXPECT_EQ(pass(11), std::vector<std::string>{}) << i;  // to 11:20
  std::vector<std::string> logged = pass(11);  // 11:25, an hour after the first line
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].substr(0, 6), "30104:");

  Restart();
  // Growing the drive to 100,000,000 bytes ends the alert, and 50101 is logged once. After a
  // further restart it is not logged again.
  logged = pass(11, 100000000);
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].substr(0, 6), "50101:");
  Restart();
  EXPECT_EQ(pass(11, 100000000), std::vector<std::string>{});
}

TEST_F(AlertRestartTest, BrokenOrRefusedFileMeansNoAlertHolds) {
  settings().AlertPercent = 90;
  SetDisk(1000, 950);
  // This file is cut short inside the Usage line and fails to parse, so the usage alert is taken
  // as not holding and is logged at once.
  WriteProgramFile("kelvra.alerts", "Drive:C\r\nUsage:1,");
  PassAt(2017, 4, 18, 10, 0);
  EXPECT_EQ(TakeLogged({"30100"}).size(), 1u);
  // The file was replaced whole by a sound one.
  AlertStateRecord read;
  ASSERT_TRUE(ReadAlertStateFile("kelvra.alerts", "C", &read));
  EXPECT_TRUE(read.Usage.Holds);
  EXPECT_EQ(read.Usage.Text.substr(0, 26), "Drive 'C' on SRV1 is 95% f");
}

}  // namespace
}  // namespace kelvra
