#include "pass/check_pass.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/errors.h"
#include "drives/drives.h"
#include "history/history_store.h"
#include "identity/global_settings.h"
#include "os/udp_client.h"
#include "settings/settings.h"
#include "tests/fixtures/fault_injection_env.h"
#include "tests/fixtures/test_support.h"

namespace kelvra {
namespace {

using testing_support::FaultInjectionEnv;
using testing_support::KelvraTest;
using testing_support::ScopedTempDir;

constexpr char kCsv[] = "WOLTRAX-20170418.CSV";
constexpr int64_t kTotal = 118000000000;
constexpr int64_t kUsed = 45210887168;

using Messages = std::vector<testing_support::CsvRecord>;

class CheckPassTest : public KelvraTest {
 protected:
  void SetUp() override {
    KelvraTest::SetUp();
    Fresh();
  }

  // A new drive of the program directory, as a start makes it, named by
  // argument (empty: none): settings as the settings file gives them by
  // default, an empty ring, no files, and drive C (the root file system)
  // with kUsed of kTotal in use.
  void Fresh(const std::string& argument = "") {
    drive_ = std::make_unique<WatchedDrive>("", argument, false);
    settings().Drive = "C";
    settings().Title = "KELVRA";
    settings().i64Min = -1;
    settings().i64Max = -1;
    // The log as the fixture gives it, recording every line.
    event_log().DaysOfFilesRetained = 0;
    event_log().LastDay = 0;
    event_log().Level = 7;
    event_log().BaseName = "WOLTRAX";
    event_log().AppName = "WOLTRAX";
    GlobalSettings.HostName = "SRV1";
    env_.disks["/"] = DiskSpace{kTotal, kTotal - kUsed};
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path()))
      std::filesystem::remove_all(entry.path());
  }

  // The code and text of every line of today's CSV file.
  Messages Logged() const { return testing_support::ParseCsvLog(ReadProgramFile(kCsv)); }

  std::string LoggedText(const std::string& code) const {
    for (const auto& [logged_code, text] : Logged())
      if (logged_code == code) return text;
    return "(not logged)";
  }
};

std::string CsvLine(const std::string& time, const std::string& code, const std::string& text) {
  return time + ",\"[" + time + ".000]\",\"WOLTRAX   \"," + code + ",\"" + text + "\"\r\n";
}

TEST_F(CheckPassTest, PassWritesEveryFileAndLogLine) {
  Fresh("d:\\data");
  ScopedTempDir mount;
  std::filesystem::create_directory(ProgramPath("dosdevices"));
  std::filesystem::create_directory_symlink(mount.path(), ProgramPath("dosdevices/d:"));
  env_.disks[ProgramPath("dosdevices/d:")] = DiskSpace{kTotal, kTotal - kUsed};
  env_.disks.erase("/");
  WriteProgramFile("D.log", "12-44,000,000,000\r\n655=46,000,000,001\r\n");
  WriteProgramFile("D.avg", "42840-10\r\n");

  DoItAll(drive(), false, false);

  // 15:38:02 is nearest to slot 188 (15:40).
  EXPECT_EQ(ReadProgramFile("D.log"),
            "12-44,000,000,000\r\n131-46,000,000,001\r\n188-45,210,887,168\r\n");
  EXPECT_EQ(ReadProgramFile("D.avg"), "42840-10\r\n42843-45,070,295,723\r\n");
  EXPECT_EQ(ReadProgramFile("scrap.txt"),
            "1=44000000000\r\n2=46000000001\r\n3=45210887168\r\n"
            "gSettings.i64Avg=135210887169\r\n");
  EXPECT_EQ(
      ReadProgramFile(kCsv),
      CsvLine("15:38:02", "70000", "DiskSpaceLib.DoItAll(start), host=SRV1") +
          CsvLine("15:38:02", "72000", "gSettings.i64Avg=45070295723, iCount=3, sAvgFile=D.avg") +
          CsvLine("15:38:02", "72001",
                  "gSettings.i64Min=44000000000, gSettings.i64Max=46000000001, "
                  "i64Delta=2000000001, i64Mag=100000000000, gSettings.JpgFile=D.jpg") +
          CsvLine("15:38:02", "50001",
                  "At 18/04/2017 15:38:02 diskspace used on SRV1 'D' drive was "
                  "45,210,887,168 bytes (38%).") +
          CsvLine("15:38:03", "70000", "DiskSpaceLib.DoItAll(end), host=SRV1"));
  EXPECT_EQ(env_.slept_ms, 1000u);
  EXPECT_EQ(settings().Drive, "D");
  EXPECT_EQ(settings().LogFile, "D.log");
  EXPECT_EQ(settings().AvgFile, "D.avg");
  EXPECT_EQ(settings().JpgFile, "D.jpg");
  EXPECT_EQ(settings().i64Avg, 45070295723);
  EXPECT_EQ(settings().i64Min, 44000000000);
  EXPECT_EQ(settings().i64Max, 46000000001);
}

TEST_F(CheckPassTest, FigureGoesToTheNearestSlotOfTheDay) {
  const struct {
    int hour, minute, second;
    const char* slot;
  } cases[] = {
      {0, 2, 0, "0"},     {0, 3, 0, "1"},     {10, 2, 29, "120"}, {10, 2, 30, "120"},
      {10, 2, 31, "121"}, {10, 7, 30, "122"}, {23, 55, 0, "287"}, {23, 57, 29, "287"},
      {23, 57, 30, "0"},  {23, 58, 0, "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.slot);
    Fresh();
    env_.SetNow(2017, 4, 18, c.hour, c.minute, c.second);
    DoItAll(drive(), false, false);
    EXPECT_EQ(ReadProgramFile("C.log"), std::string(c.slot) + "-45,210,887,168\r\n");
    EXPECT_EQ(ReadProgramFile("C.avg"), "42843-45,210,887,168\r\n");
  }
}

// One pass under a clock ten years ahead, then the clock set right, then one
// before the first day: nothing recorded is lost, the wrong days record
// nothing that breaks a later pass, and recording goes on at once.
TEST_F(CheckPassTest, DailyAveragesOutliveAClockYearsAheadAndOneBeforeDayOne) {
  const struct {
    int year, month, day;
    const char* avg_file;
  } passes[] = {
      {2017, 4, 18, "42843-45,210,887,168\r\n"},
      {2027, 4, 18, "42843-45,210,887,168\r\n46495-45,210,887,168\r\n"},
      {2017, 4, 19, "42843-45,210,887,168\r\n42844-45,210,887,168\r\n46495-45,210,887,168\r\n"},
      {1899, 12, 29, "42843-45,210,887,168\r\n42844-45,210,887,168\r\n46495-45,210,887,168\r\n"},
      {2017, 4, 20,
       "42843-45,210,887,168\r\n42844-45,210,887,168\r\n42845-45,210,887,168\r\n"
       "46495-45,210,887,168\r\n"},
  };
  for (const auto& pass : passes) {
    SCOPED_TRACE(std::to_string(pass.year) + "-" + std::to_string(pass.month) + "-" +
                 std::to_string(pass.day));
    env_.SetNow(pass.year, pass.month, pass.day, 15, 38, 2);
    ASSERT_NO_THROW(DoItAll(drive(), false, false));
    EXPECT_EQ(ReadProgramFile("C.avg"), pass.avg_file);
  }
}

TEST_F(CheckPassTest, RingAverageRoundsHalvesToEven) {
  const struct {
    const char* ring;     // the pass adds the figure 4
    const char* average;  // nullptr: no average recorded
    const char* count;
  } cases[] = {
      {"1-3\r\n", "4", "2"},
      {"1-1\r\n", "2", "2"},
      {"1-4\r\n2-3\r\n", "4", "3"},
      {"1-5\r\n2-5\r\n3-4\r\n", "4", "4"},
      {"1-6\r\n2-5\r\n3-4\r\n", "5", "4"},
      // The sum wraps below 0: no average.
      {"1-9,223,372,036,854,775,807\r\n", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ring);
    Fresh();
    env_.disks["/"] = DiskSpace{10, 6};
    WriteProgramFile("C.log", c.ring);
    DoItAll(drive(), false, false);
    if (c.average) {
      EXPECT_EQ(LoggedText("72000"), std::string("gSettings.i64Avg=") + c.average +
                                         ", iCount=" + c.count + ", sAvgFile=C.avg");
      EXPECT_EQ(ReadProgramFile("C.avg"), std::string("42843-") + c.average + "\r\n");
    } else {
      EXPECT_EQ(LoggedText("72000"), "(not logged)");
      EXPECT_FALSE(ProgramFileExists("C.avg"));
      EXPECT_EQ(settings().i64Avg, 0);
    }
  }
}

TEST_F(CheckPassTest, BoundsAreWorkedOutFromTheRingOnlyWhenNegative) {
  static constexpr char kBothOpen[] =
      "gSettings.i64Min=-1, gSettings.i64Max=-1, i64Delta=0, i64Mag=1";
  const struct {
    const char* ring;
    int64_t min, max;  // as configured
    DiskSpace disk;
    const char* bounds;
  } cases[] = {
      // One figure gives both bounds that figure, a spread of 0 and no chart.
      {"",
       -1,
       -1,
       {kTotal, kTotal - kUsed},
       "gSettings.i64Min=45210887168, gSettings.i64Max=45210887168, i64Delta=0, "
       "i64Mag=100000000000"},
      {"1-5\r\n", 0, -1, {10, 6}, "gSettings.i64Min=0, gSettings.i64Max=5, i64Delta=5, i64Mag=1"},
      {"1-1\r\n", -1, -1, {10, 6}, "gSettings.i64Min=1, gSettings.i64Max=4, i64Delta=3, i64Mag=1"},
      {"1-100\r\n",
       -1,
       -1,
       {1000, 700},
       "gSettings.i64Min=100, gSettings.i64Max=300, i64Delta=200, i64Mag=100"},
      {"1-50\r\n2-70\r\n",
       -1,
       100,
       {100, 40},
       "gSettings.i64Min=50, gSettings.i64Max=100, i64Delta=50, i64Mag=100"},
      // No figure at all (a failed query and a negative entry): nothing is
      // fixed from the empty slots.
      {"1--5\r\n", -1, -1, {-1, -1}, kBothOpen},
      // Figures all below the configured minimum: the open maximum is the
      // largest of them all the same, and the spread below 0 draws nothing.
      {"1-50\r\n",
       100,
       -1,
       {100, 30},
       "gSettings.i64Min=100, gSettings.i64Max=70, i64Delta=-30, i64Mag=100"},
      {"",
       2000000000000000000,
       9000000000000000000,
       {10, 6},
       "gSettings.i64Min=2000000000000000000, gSettings.i64Max=9000000000000000000, "
       "i64Delta=7000000000000000000, i64Mag=1000000000000000000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bounds);
    Fresh();
    WriteProgramFile("C.log", c.ring);
    settings().i64Min = c.min;
    settings().i64Max = c.max;
    env_.disks["/"] = c.disk;
    DoItAll(drive(), false, false);
    EXPECT_EQ(LoggedText("72001"), std::string(c.bounds) + ", gSettings.JpgFile=C.jpg");
  }
}

TEST_F(CheckPassTest, EmptyRingRecordsNoAverageButStillRewritesTheScratchFile) {
  env_.disks["/"] = DiskSpace{-1, -1};
  WriteProgramFile("C.avg", "42840-10\r\n");
  WriteProgramFile("scrap.txt", "1=7\r\ngSettings.i64Avg=7\r\n");
  DoItAll(drive(), false, false);
  EXPECT_EQ(ReadProgramFile("scrap.txt"), "gSettings.i64Avg=0\r\n");
  EXPECT_EQ(ReadProgramFile("C.avg"), "42840-10\r\n");
  EXPECT_EQ(ReadProgramFile("C.log"), "");
  EXPECT_EQ(LoggedText("72000"), "(not logged)");
}

TEST_F(CheckPassTest, DriveThatCannotBeQueriedStoresZeroAndStillReports) {
  settings().Drive = "Q";  // no link names it
  WriteProgramFile("Q.log", "5-100\r\n188-500\r\n");
  DoItAll(drive(), false, false);
  EXPECT_EQ(ReadProgramFile("Q.log"), "5-100\r\n");
  EXPECT_EQ(drive().History.DaySlots[188], 0);
  EXPECT_EQ(LoggedText("50001"),
            "At 18/04/2017 15:38:02 diskspace used on SRV1 'Q' drive was 0 bytes (0%).");
  EXPECT_EQ(LoggedText("70000"), "DiskSpaceLib.DoItAll(start), host=SRV1");
  EXPECT_EQ(Logged().back().message, "DiskSpaceLib.DoItAll(end), host=SRV1");
}

TEST_F(CheckPassTest, StatusLineGroupsWithTheLocaleSeparatorAndFilesWithCommas) {
  env_.formats.ThousandSeparator = ".";
  env_.disks["/"] = DiskSpace{9876536, 9876536 - 1234567};  // 12.5 % in use
  DoItAll(drive(), false, false);
  EXPECT_EQ(LoggedText("50001"),
            "At 18/04/2017 15:38:02 diskspace used on SRV1 'C' drive was 1.234.567 bytes (12%).");
  EXPECT_EQ(ReadProgramFile("C.log"), "188-1,234,567\r\n");
  EXPECT_EQ(ReadProgramFile("C.avg"), "42843-1,234,567\r\n");
}

TEST_F(CheckPassTest, ChartIsSavedOnlyWithAScaleAndAFailedSaveStillReports) {
  constexpr char kOldChart[] = "old chart";
  const struct {
    const char* what;
    const char* ring;
    const char* jpg_file;  // as configured
    bool saved;            // a new JPEG replaced the old chart
  } cases[] = {
      {"one figure: no scale", "", "C.jpg", false},
      {"differing figures", "1-100\r\n", "C.jpg", true},
      {"missing directory", "1-100\r\n", "missing/C.jpg", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh();
    env_.SetNow(2017, 4, 18, 15, 38, 2);
    env_.disks["/"] = DiskSpace{10, 6};
    WriteProgramFile("C.log", c.ring);
    WriteProgramFile("C.jpg", kOldChart);
    settings().JpgFile = c.jpg_file;
    DoItAll(drive(), false, false);
    const std::string chart = ReadProgramFile("C.jpg");
    EXPECT_EQ(chart.rfind("\xFF\xD8\xFF", 0) == 0, c.saved);
    if (!c.saved) {
      EXPECT_EQ(chart, kOldChart);
    }
    EXPECT_FALSE(ProgramFileExists("missing"));
    EXPECT_EQ(LoggedText("50001"),
              "At 18/04/2017 15:38:02 diskspace used on SRV1 'C' drive was 4 bytes (40%).");
    EXPECT_EQ(Logged().back().message, "DiskSpaceLib.DoItAll(end), host=SRV1");
  }
}

// A chart name from the settings file is quoted with its control
// characters shown as '?', both in the bounds line and where a directory in
// its place refuses the chart.
TEST_F(CheckPassTest, ChartNameIsQuotedWithoutControlCharacters) {
  const std::string jpg_file = "C\x1b]0;X\x07\x7f.jpg";
  env_.disks["/"] = DiskSpace{10, 6};
  WriteProgramFile("C.log", "1-100\r\n");
  ASSERT_TRUE(std::filesystem::create_directory(ProgramPath(jpg_file)));
  settings().JpgFile = jpg_file;
  DoItAll(drive(), false, false);
  EXPECT_EQ(LoggedText("30011"),
            "[Function=DiskSpaceLib.DrawUsageChart][File=C?]0;X??.jpg][Error=a directory stands "
            "in its place][Note=The file is not written]");
  EXPECT_NE(LoggedText("72001").find(", gSettings.JpgFile=C?]0;X??.jpg"), std::string::npos)
      << LoggedText("72001");
  for (const auto& [code, text] : Logged())
    for (const char ch : text)
      EXPECT_TRUE(static_cast<unsigned char>(ch) >= 0x20 && ch != '\x7f') << code << ": " << text;
}

// Passes five minutes apart on the fake clock, on a drive of 4,000,000
// bytes. With the bounds the settings file holds by default, the first
// figure gives both bounds and no chart; a failed query (0 in the ring)
// changes nothing; from then on the bounds widen to every figure of the
// ring, so no bar is ever clipped, and a fall inside them keeps them. Bounds
// the settings give never move.
TEST_F(CheckPassTest, OpenBoundsWidenToEveryFigureAndNeverNarrowSetBoundsStay) {
  struct Pass {
    int64_t used;  // -1: the drive cannot be queried
    const char* bounds;
    bool chart;
  };
  const struct {
    const char* what;
    int64_t min, max;  // as configured
    std::vector<Pass> passes;
  } cases[] = {
      {"both open",
       -1,
       -1,
       {
           {212000, "gSettings.i64Min=212000, gSettings.i64Max=212000, i64Delta=0, i64Mag=1000000",
            false},
           {-1, "gSettings.i64Min=212000, gSettings.i64Max=212000, i64Delta=0, i64Mag=1000000",
            false},
           {512000,
            "gSettings.i64Min=212000, gSettings.i64Max=512000, i64Delta=300000, "
            "i64Mag=1000000",
            true},
           // Growth beyond the bounds widens them.
           {2048000,
            "gSettings.i64Min=212000, gSettings.i64Max=2048000, i64Delta=1836000, "
            "i64Mag=1000000",
            true},
           // A fall inside them keeps them.
           {1000000,
            "gSettings.i64Min=212000, gSettings.i64Max=2048000, i64Delta=1836000, "
            "i64Mag=1000000",
            true},
           // A fall below the smallest figure widens the minimum.
           {100000,
            "gSettings.i64Min=100000, gSettings.i64Max=2048000, i64Delta=1948000, "
            "i64Mag=100000",
            true},
       }},
      {"minimum set, maximum open",
       0,
       -1,
       {
           {212000, "gSettings.i64Min=0, gSettings.i64Max=212000, i64Delta=212000, i64Mag=1", true},
           {2048000, "gSettings.i64Min=0, gSettings.i64Max=2048000, i64Delta=2048000, i64Mag=1",
            true},
           {5000, "gSettings.i64Min=0, gSettings.i64Max=2048000, i64Delta=2048000, i64Mag=1", true},
       }},
      {"both set",
       1000000,
       1500000,
       {
           {212000,
            "gSettings.i64Min=1000000, gSettings.i64Max=1500000, i64Delta=500000, "
            "i64Mag=1000000",
            true},
           {2048000,
            "gSettings.i64Min=1000000, gSettings.i64Max=1500000, i64Delta=500000, "
            "i64Mag=1000000",
            true},
       }},
  };
  constexpr int64_t kSize = 4000000;
  for (const auto& c : cases) {
    Fresh();
    env_.SetNow(2017, 4, 18, 15, 38, 2);
    settings().i64Min = c.min;
    settings().i64Max = c.max;
    const TDateTime start = env_.now;
    int k = 0;
    for (const Pass& pass : c.passes) {
      SCOPED_TRACE(std::string(c.what) + ", pass " + std::to_string(k));
      env_.AdvanceTo(start + k++ / 288.0);
      env_.disks["/"] = pass.used < 0 ? DiskSpace{-1, -1} : DiskSpace{kSize, kSize - pass.used};
      std::filesystem::remove(ProgramPath(kCsv));
      std::filesystem::remove(ProgramPath("C.jpg"));
      DoItAll(drive(), false, false);
      EXPECT_EQ(LoggedText("72001"), std::string(pass.bounds) + ", gSettings.JpgFile=C.jpg");
      EXPECT_EQ(ProgramFileExists("C.jpg"), pass.chart);
    }
  }
}

TEST_F(CheckPassTest, NoDriveLogsTheMissingSettingAndTouchesNoFile) {
  settings().Drive.clear();
  DoItAll(drive(), false, false);
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path()))
    names.insert(entry.path().filename().string());
  EXPECT_EQ(names, std::set<std::string>{kCsv});
  EXPECT_EQ(ReadProgramFile(kCsv),
            CsvLine("15:38:02", "30001",
                    "[Function=DiskSpaceLib.DoItAll][Error=No drive: set Drive in Kelvra.dat or "
                    "name one on the command line]"));
  EXPECT_EQ(env_.slept_ms, 0u);
}

TEST_F(CheckPassTest, BadDayRingLineEndsThePassBeforeAnythingIsLogged) {
  WriteProgramFile("C.log", "1-5\r\nRunAsDaemon:No\r\n");
  EXPECT_THROW(DoItAll(drive(), false, false), EConvertError);
  EXPECT_FALSE(ProgramFileExists(kCsv));
  EXPECT_FALSE(ProgramFileExists("scrap.txt"));
  EXPECT_EQ(ReadProgramFile("C.log"), "1-5\r\nRunAsDaemon:No\r\n");
}

TEST_F(CheckPassTest, FailedSaveEndsThePassAndLeavesTheOldFileWhole) {
  FaultInjectionEnv failing(&env_);
  failing.FailReplaces(FaultInjectionEnv::kAlways, "C.avg");
  SetEnvForTesting(&failing);
  WriteProgramFile("C.log", "1-5\r\n");
  WriteProgramFile("C.avg", "42840-10\r\n");

  EXPECT_THROW(DoItAll(drive(), false, false), EInOutError);

  EXPECT_EQ(ReadProgramFile("C.avg"), "42840-10\r\n");
  EXPECT_EQ(ReadProgramFile("C.log"), "1-5\r\n");
  EXPECT_EQ(ReadProgramFile("scrap.txt"),
            "1=5\r\n2=45210887168\r\ngSettings.i64Avg=45210887173\r\n");
  const Messages logged = Logged();
  ASSERT_EQ(logged.size(), 2u);
  EXPECT_EQ(logged[0].code, "70000");
  EXPECT_EQ(logged[1].code, "72000");
}

// An error while a history file is loaded marks it as refused (a restart
// would refuse it again) and keeps the class name the log line shows; a
// file that cannot be written is no refusal, as the cause may pass, and
// neither is a shortage of descriptors or memory while one is read.
TEST_F(CheckPassTest, LoadFailuresAreRefusalsOfTheirFileAndWriteFailuresAreNot) {
  struct Case {
    const char* name;
    const char* ring;        // C.log
    const char* averages;    // C.avg
    const char* unwritable;  // a file whose replacements fail
    const char* unreadable;  // a file whose reads fail with read_error
    int read_error;
    const char* class_name;  // of the error raised
    const char* refused;     // the file refused; nullptr: no refusal
  };
  const Case cases[] = {
      {"ring does not parse", "1-5x\r\n", nullptr, nullptr, nullptr, 0, "EConvertError", "C.log"},
      {"averages do not parse", "1-5\r\n", "42840-1O\r\n", nullptr, nullptr, 0, "EConvertError",
       "C.avg"},
      {"ring too large", "", nullptr, nullptr, nullptr, 0, "EInOutError", "C.log"},
      {"averages cannot be written", "1-5\r\n", "42840-10\r\n", "C.avg", nullptr, 0, "EInOutError",
       nullptr},
      {"ring may not be read", "1-5\r\n", nullptr, nullptr, "C.log", EACCES, "EInOutError",
       "C.log"},
      {"no descriptor to read the ring", "1-5\r\n", nullptr, nullptr, "C.log", EMFILE,
       "EInOutError", nullptr},
      {"no memory to read the averages", "1-5\r\n", "42840-10\r\n", nullptr, "C.avg", ENOMEM,
       "EInOutError", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    // An empty ring text stands for one far larger than any ring.
    WriteProgramFile("C.log", *c.ring != '\0' ? std::string(c.ring) : std::string(1 << 20, '1'));
    if (c.averages != nullptr) WriteProgramFile("C.avg", c.averages);
    FaultInjectionEnv failing(&env_);
    if (c.unwritable != nullptr) failing.FailReplaces(FaultInjectionEnv::kAlways, c.unwritable);
    if (c.unreadable != nullptr)
      failing.FailReads(FaultInjectionEnv::kAlways, c.unreadable, c.read_error);
    SetEnvForTesting(&failing);
    bool raised = false;
    try {
      DoItAll(drive(), false, false);
    } catch (const std::exception& e) {
      raised = true;
      EXPECT_STREQ(ClassNameOf(e), c.class_name);
      const RefusedFile* refusal = RefusalOf(e);
      if (c.refused == nullptr) {
        EXPECT_EQ(refusal, nullptr) << e.what();
      } else {
        ASSERT_NE(refusal, nullptr) << e.what();
        EXPECT_EQ(refusal->RefusedFileName(), c.refused);
      }
    }
    SetEnvForTesting(&env_);
    EXPECT_TRUE(raised);
  }
}

// A drive whose file system never answers: the pass waits no longer than
// the query's time limit, counts the drive as not queried and names it and
// its mount point; the next pass starts no second query and does not wait;
// once the query has returned, the drive is measured again.
TEST_F(CheckPassTest, DriveThatNeverAnswersCountsAsNotQueried) {
  FaultInjectionEnv hanging(&env_);
  SetEnvForTesting(&hanging);
  hanging.HangDiskSpace();
  const char* const kErrors[] = {"no answer within 5 s", "an earlier query has not answered yet"};
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    env_.DeleteFile(kCsv);
    const TDateTime before = env_.now;
    const std::string status = DoItAll(drive(), false, false);
    EXPECT_EQ(status, "At 18/04/2017 15:38:0" + std::string(pass == 0 ? "7" : "8") +
                          " diskspace used on SRV1 'C' drive was 0 bytes (0%).");
    const double waited_ms = (env_.now - before) * kMsPerDay;
    EXPECT_NEAR(waited_ms, (pass == 0 ? kDriveQueryTimeoutMs : 0) + 1000, 1e-3);
    EXPECT_EQ(LoggedText("30002"), std::string("[Function=DiskSpaceLib.DoItAll][Drive=C]") +
                                       "[MountPoint=/][Error=" + kErrors[pass] +
                                       "][Note=The drive counts as not queried in this check]");
    EXPECT_EQ(Logged().back().code, "70000");  // the pass ran to its end
  }
  EXPECT_EQ(hanging.DiskSpaceCalls(), 1);

  hanging.ReleaseDiskSpace();
  WaitForDriveQueriesForTesting();
  env_.DeleteFile(kCsv);
  EXPECT_EQ(DoItAll(drive(), false, false),
            "At 18/04/2017 15:38:09 diskspace used on SRV1 'C' drive was 45,210,887,168 bytes "
            "(38%).");
  EXPECT_EQ(LoggedText("30002"), "(not logged)");
  EXPECT_EQ(hanging.DiskSpaceCalls(), 2);
  SetEnvForTesting(&env_);
}

// One query serves the whole pass: the status line's percentage uses the
// size the pass measured.
TEST_F(CheckPassTest, DriveIsQueriedOncePerPass) {
  FaultInjectionEnv counting(&env_);
  SetEnvForTesting(&counting);
  DoItAll(drive(), false, false);
  EXPECT_EQ(counting.DiskSpaceCalls(), 1);
  SetEnvForTesting(&env_);
}

// The pass's datagrams share one look-up of the syslog host and one socket;
// a name server that stops answering costs the pass one wait of the
// look-up's limit, never its lines, and its datagrams go to the address the
// last look-up gave.
TEST_F(CheckPassTest, PassDatagramsShareOneLookUpAndSocket) {
  FaultInjectionEnv net(&env_);
  SetEnvForTesting(&net);
  event_log().SyslogHost = "localhost";
  DoItAll(drive(), false, false);
  const auto sent = net.SentDatagrams();
  ASSERT_EQ(sent.size(), Logged().size());
  for (const auto& datagram : sent) EXPECT_EQ(datagram.socket, 1) << datagram.payload;
  EXPECT_EQ(net.SocketsOpened(), 1);
  EXPECT_EQ(net.ResolveCalls(), 1);

  net.ClearSentDatagrams();
  net.HangResolver();
  env_.DeleteFile(kCsv);
  const TDateTime before = env_.now;
  DoItAll(drive(), false, false);
  EXPECT_NEAR((env_.now - before) * kMsPerDay, kResolveTimeoutMs + 1000, 1e-3);
  const std::vector<std::string> codes = {"70000", "72000", "72001", "50001", "70000"};
  const Messages logged = Logged();
  ASSERT_EQ(logged.size(), codes.size());
  for (size_t i = 0; i < codes.size(); ++i) EXPECT_EQ(logged[i].code, codes[i]);
  const auto late = net.SentDatagrams();
  ASSERT_EQ(late.size(), codes.size());
  for (const auto& datagram : late) {
    EXPECT_EQ(datagram.address, 0x7F000001u) << datagram.payload;
    EXPECT_EQ(datagram.socket, 2) << datagram.payload;
  }
  EXPECT_EQ(net.ResolveCalls(), 2);
  net.ReleaseResolver();
  WaitForLookUpsForTesting();
  SetEnvForTesting(&env_);
}

// A pass for another drive than the settings' keeps to that drive's own
// files: the configured drive's ring, averages, chart and metrics stay as
// they were. The settings' own drive, however written, keeps their names.
TEST_F(CheckPassTest, AnotherDriveOnTheCommandLineKeepsToItsOwnFiles) {
  ScopedTempDir mount;
  env_.disks[ProgramPath("dosdevices/d:")] = DiskSpace{1000, 400};
  const std::string ring = "100-5,000\r\n188-7,000\r\n";
  const std::string averages = "42842-6,000\r\n";
  const struct {
    const char* argument;
    std::vector<std::string> written;  // files the pass writes
    std::vector<std::string> untouched;
  } cases[] = {
      {"d:",
       {"D.log", "D.avg", "D.jpg", "D.prom", "D.html"},
       {"KELVRA.RING", "C.avg", "kelvra.prom", "index.html"}},
      {"c:\\",
       {"KELVRA.RING", "C.avg", "KELVRA.JPG", "kelvra.prom", "index.html"},
       {"D.log", "D.avg", "D.html"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argument);
    Fresh(c.argument);
    std::filesystem::create_directory(ProgramPath("dosdevices"));
    std::filesystem::create_directory_symlink(mount.path(), ProgramPath("dosdevices/d:"));
    settings().LogFile = "KELVRA.RING";
    settings().JpgFile = "KELVRA.JPG";
    settings().i64Min = 0;
    settings().Metrics = true;
    settings().StatusPage = true;
    WriteProgramFile("KELVRA.RING", ring);
    WriteProgramFile("C.avg", averages);
    DoItAll(drive(), false, false);
    for (const std::string& name : c.written) EXPECT_TRUE(ProgramFileExists(name)) << name;
    for (const std::string& name : c.untouched) {
      if (name == "KELVRA.RING") {
        EXPECT_EQ(ReadProgramFile(name), ring);
      } else if (name == "C.avg") {
        EXPECT_EQ(ReadProgramFile(name), averages);
      } else {
        EXPECT_FALSE(ProgramFileExists(name)) << name;
      }
    }
  }
  // A later pass of the same process keeps the drive's own names.
  Fresh("D");
  settings().LogFile = "KELVRA.RING";
  DoItAll(drive(), false, false);
  DoItAll(drive(), false, false);
  EXPECT_EQ(settings().LogFile, "D.log");
  EXPECT_FALSE(ProgramFileExists("KELVRA.RING"));
}

// Why a drive was not measured reaches the caller, and the service's log
// names it at the first pass and then at the first pass of each day.
TEST_F(CheckPassTest, UnmeasuredDriveSaysWhyAtTheFirstPassAndOnceADay) {
  ScopedTempDir mount;
  const struct {
    const char* drive;
    std::function<void()> arrange;
    std::string why;  // what it begins with
  } cases[] = {
      {"E", [] {}, "no link dosdevices/e: in the program directory"},
      {"D",
       [&] {
         std::filesystem::create_directory(ProgramPath("dosdevices"));
         std::filesystem::create_directory_symlink(mount.path() + "/gone",
                                                   ProgramPath("dosdevices/d:"));
       },
       "the link " + ProgramPath("dosdevices/d:") + " points to " + mount.path() +
           "/gone, which does not exist"},
      {"C",
       [&] {
         env_.disks["/"] = DiskSpace{-1, -1, ENOTCONN};
       },
       "stale mount at /"},
      {"C",
       [&] {
         env_.disks["/"] = DiskSpace{-1, -1, ESTALE};
       },
       "stale mount at /"},
      {"C",
       [&] {
         env_.disks["/"] = DiskSpace{-1, -1, EACCES};
       },
       "/: Permission denied"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    Fresh();
    env_.SetNow(2017, 4, 18, 15, 38, 2);
    settings().Drive = c.drive;
    c.arrange();
    std::string why;
    DoItAll(drive(), false, false, &why);
    EXPECT_EQ(why.rfind(c.why, 0), 0u) << why;
    EXPECT_EQ(LoggedText("30003"), "[Function=DiskSpaceLib.DoItAll][Drive=" + std::string(c.drive) +
                                       "][Error=" + why +
                                       "][Note=The drive counts as not queried in this check]");
    env_.DeleteFile(kCsv);
    DoItAll(drive(), false, false, &why);
    EXPECT_EQ(LoggedText("30003"), "(not logged)");
  }
  env_.SetNow(2017, 4, 19, 0, 5, 0);
  std::string why;
  DoItAll(drive(), false, false, &why);
  EXPECT_NE(testing_support::ReadFileText(ProgramPath("WOLTRAX-20170419.CSV")).find(",30003,"),
            std::string::npos);

  // A figure ends the trouble: the next failure is logged at once.
  env_.disks["/"] = DiskSpace{kTotal, kTotal - kUsed};
  DoItAll(drive(), false, false, &why);
  EXPECT_EQ(why, "");
  env_.disks["/"] = DiskSpace{-1, -1, ENOTCONN};
  std::filesystem::remove(ProgramPath("WOLTRAX-20170419.CSV"));
  DoItAll(drive(), false, false, &why);
  EXPECT_NE(testing_support::ReadFileText(ProgramPath("WOLTRAX-20170419.CSV")).find(",30003,"),
            std::string::npos);
}

}  // namespace
}  // namespace kelvra
