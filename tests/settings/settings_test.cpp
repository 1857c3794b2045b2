#include "settings/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "common/errors.h"
#include "drives/drives.h"
#include "identity/global_settings.h"
#include "tests/fixtures/fault_injection_env.h"
#include "tests/fixtures/test_support.h"
#include "text/text_helpers.h"

namespace kelvra {
namespace {

using testing_support::FaultInjectionEnv;
using testing_support::KelvraTest;
using testing_support::ScopedTempDir;

class SettingsTest : public KelvraTest {
 protected:
  // The drive as a new start has it: settings before any file is read, and
  // a log with every value empty or 0.
  void FreshDrive() {
    drive_ = std::make_unique<WatchedDrive>("", "", false);
    tLog& log = event_log();
    log.AppName.clear();
    log.BaseName.clear();
    log.Level = 0;
    log.DaysOfFilesRetained = 0;
    log.LastDay = 0;
  }
};

// A field of the drive's settings or of its log settings as text, by its
// name.
std::string FieldText(const tSettings& settings, const tLog& log, const std::string& field) {
  if (field == "RunAsDaemon") return settings.RunAsDaemon ? "true" : "false";
  if (field == "RemoteComputer") return settings.RemoteComputer;
  if (field == "Debug") return settings.Debug ? "true" : "false";
  if (field == "Drive") return settings.Drive;
  if (field == "JpgFile") return settings.JpgFile;
  if (field == "AvgFile") return settings.AvgFile;
  if (field == "LogFile") return settings.LogFile;
  if (field == "i64Min") return std::to_string(settings.i64Min);
  if (field == "i64Max") return std::to_string(settings.i64Max);
  if (field == "Title") return settings.Title;
  if (field == "SyslogHost") return log.SyslogHost;
  if (field == "Level") return std::to_string(log.Level);
  if (field == "DaysOfFilesRetained") return std::to_string(log.DaysOfFilesRetained);
  ADD_FAILURE() << "unknown field " << field;
  return {};
}

TEST_F(SettingsTest, WritesTheDefaultFileAndReadsItBack) {
  ASSERT_TRUE(LoadSettings(drive().Place, settings(), event_log()));
  EXPECT_EQ(ReadProgramFile("Kelvra.dat"), std::string("RunAsDaemon:No\r\n"
                                                       "RemoteComputer:\r\n"
                                                       "Debug:No\r\n"
                                                       "Drive:C\r\n"
                                                       "Title:Kelvra\r\n"
                                                       "MIN:-1\r\n"
                                                       "MAX:-1\r\n"
                                                       "LogFile:") +
                                               kDefaultDayRingFileName +
                                               "\r\n"
                                               "JPGFile:Kelvra.JPG\r\n"
                                               "Syslog:127.0.0.1\r\n"
                                               "SyslogTrap:3\r\n"
                                               "DaysOfFilesRetained:7\r\n");
  // The day ring is rewritten on every pass, so it must not be the settings file.
  EXPECT_NE(UpperAscii(kDefaultDayRingFileName), "KELVRA.DAT");
  EXPECT_NE(std::string(kDefaultDayRingFileName), "");

  struct Case {
    const char* field;
    std::string value;
  };
  const Case cases[] = {
      {"RunAsDaemon", "false"},
      {"RemoteComputer", ""},
      {"Debug", "false"},
      {"Drive", "C"},
      {"Title", "KELVRA"},
      {"i64Min", "-1"},
      {"i64Max", "-1"},
      {"LogFile", UpperAscii(kDefaultDayRingFileName)},
      {"JpgFile", "KELVRA.JPG"},
      {"AvgFile", ""},
      {"SyslogHost", "127.0.0.1"},
      {"Level", "3"},
      {"DaysOfFilesRetained", "7"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FieldText(settings(), event_log(), c.field), c.value) << c.field;

  // An existing file is read, never rewritten.
  WriteProgramFile("Kelvra.dat", "Drive:E\n");
  settings() = tSettings{};
  ASSERT_TRUE(LoadSettings(drive().Place, settings(), event_log()));
  EXPECT_EQ(ReadProgramFile("Kelvra.dat"), "Drive:E\n");
  EXPECT_EQ(settings().Drive, "E");
  EXPECT_EQ(settings().Title, "");
}

TEST_F(SettingsTest, LinesAndTheFieldsTheySet) {
  struct Case {
    const char* contents;
    const char* field;
    const char* value;
  };
  const Case cases[] = {
      {"", "i64Min", "-1"},
      {"", "i64Max", "-1"},
      {"", "Drive", ""},
      {"drive:d\r\n", "Drive", "D"},
      {"Drive:data\r\n", "Drive", "D"},
      {"DRIVE:\r\n", "Drive", ""},
      {"DRIVE:  \t \r\n", "Drive", ""},
      {"Drive: e \r\n", "Drive", "E"},
      {" DRIVE:D\r\n", "Drive", ""},
      {"DRIVE :D\r\n", "Drive", ""},
      {"Drive:D\r\nDrive:E\r\n", "Drive", "E"},
      {"RunAsDaemon:Yes\r\n", "RunAsDaemon", "true"},
      {"runasdaemon:yes\r\n", "RunAsDaemon", "true"},
      {"RunAsDaemon:No\r\n", "RunAsDaemon", "false"},
      {"RunAsDaemon:No, with eyes open\r\n", "RunAsDaemon", "true"},
      {"RunAsDaemon:\r\n", "RunAsDaemon", "false"},
      {"Debug:YES\r\n", "Debug", "true"},
      {"Debug:y e s\r\n", "Debug", "false"},
      {"RemoteComputer: \t server1 \r\n", "RemoteComputer", "SERVER1"},
      {"Title:My Disk\r\n", "Title", "MY DISK"},
      {"JPGFile:chart.jpg\r\n", "JpgFile", "CHART.JPG"},
      {"LogFile: ring.dat \r\n", "LogFile", "RING.DAT"},
      {"AvgFile:avg.dat\r\n", "AvgFile", ""},
      {"MIN:10,000,000,000\r\n", "i64Min", "10000000000"},
      {"min: -5 \r\n", "i64Min", "-5"},
      {"MAX:$10\r\n", "i64Max", "16"},
      {"MAX:7\r\nMAX:8\r\n", "i64Max", "8"},
      {"SyslogTrap: 3\r\n", "Level", "3"},
      {"SyslogTrap:3 \r\n", "Level", "0"},
      {"SyslogTrap:seven\r\n", "Level", "0"},
      {"SyslogTrap:6\r\n", "SyslogHost", ""},
      {"Syslog: logs.example \r\n", "SyslogHost", "LOGS.EXAMPLE"},
      {"Syslog: logs.example \r\n", "Level", "0"},
      {"DaysOfFilesRetained:30\r\n", "DaysOfFilesRetained", "30"},
      {"DaysOfFilesRetained:x\r\n", "DaysOfFilesRetained", "0"},
      {"DaysOfFilesRetained: 30\r\n", "DaysOfFilesRetained", "30"},
      // Lone LF line ends, and a last line without any.
      {"Drive:D\nTitle:lone\nMIN:5", "Title", "LONE"},
      {"Drive:D\nTitle:lone\nMIN:5", "i64Min", "5"},
      {"Title:a\r\n\r\n\nnote\r\nDrive:F\r\n", "Drive", "F"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("'") + c.contents + "'");
    FreshDrive();
    WriteProgramFile("Kelvra.dat", c.contents);
    ASSERT_TRUE(LoadSettings(drive().Place, settings(), event_log()));
    EXPECT_EQ(FieldText(settings(), event_log(), c.field), c.value) << c.field;
  }
}

TEST_F(SettingsTest, BadMinStopsReadingAtThatLine) {
  for (const char* bad : {"MIN:", "MIN:  ", "MAX:12 GB", "MIN:1.5"}) {
    SCOPED_TRACE(bad);
    settings() = tSettings{};
    WriteProgramFile("Kelvra.dat",
                     std::string("Drive:D\r\nTitle:before\r\n") + bad + "\r\nTitle:after\r\n");
    EXPECT_THROW(LoadSettings(drive().Place, settings(), event_log()), EConvertError);
    EXPECT_EQ(settings().Drive, "D");
    EXPECT_EQ(settings().Title, "BEFORE");
  }
  WriteProgramFile("Kelvra.dat", "MIN:\r\n");
  try {
    LoadSettings(drive().Place, settings(), event_log());
    ADD_FAILURE() << "no error";
  } catch (const EConvertError& e) {
    EXPECT_EQ(std::string(e.what()), "'' is not a valid integer value");
  }
}

TEST_F(SettingsTest, BinaryBytesAndLongLinesAreRead) {
  std::string bytes;
  for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
  const std::string long_title(60 * 1024, 't');  // the file stays within its 64 KiB
  WriteProgramFile("Kelvra.dat", bytes + "\r\n" + "Title:" + long_title + "\r\n" +
                                     "Drive:" + std::string(1, '\0') + "q" + bytes + "\r\n");
  ASSERT_TRUE(LoadSettings(drive().Place, settings(), event_log()));
  EXPECT_EQ(settings().Title, std::string(60 * 1024, 'T'));
  EXPECT_EQ(settings().Drive, "Q");  // the leading control byte is trimmed
}

// Only a regular file is read, a link to one included, and only up to
// 64 KiB: a FIFO would hold the start for good, a device or a huge file
// would cost any amount of memory. The error names the file and why, both
// through the machine's reads and the fakes'.
TEST_F(SettingsTest, OnlyARegularFileWithinTheCapIsRead) {
  ScopedTempDir outside;
  const std::string elsewhere = outside.path() + "/kelvra.conf";
  const std::string notes = std::string(64 * 1024 - 9, '#') + "\r\n";  // leaves 7 bytes
  enum class Kind { kLinkToFile, kFifo, kLinkToZero, kFile };
  struct Case {
    const char* what;
    Kind kind;
    std::string contents;
    const char* error;  // nullptr: read, Drive is F
  };
  const Case cases[] = {
      {"link to a regular file", Kind::kLinkToFile, "Drive:F\r\n", nullptr},
      {"just 64 KiB", Kind::kFile, notes + "Drive:F", nullptr},
      {"one byte more", Kind::kFile, notes + "Drive:F\n",
       "EInOutError: The settings file Kelvra.dat is larger than 65536 bytes"},
      {"FIFO", Kind::kFifo, "",
       "EInOutError: Cannot read the settings file Kelvra.dat: something other than a regular "
       "file stands in its place"},
      {"link to a device", Kind::kLinkToZero, "",
       "EInOutError: Cannot read the settings file Kelvra.dat: something other than a regular "
       "file stands in its place"},
  };
  for (Env* env : {static_cast<Env*>(&env_), DefaultEnv()}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (env == DefaultEnv() ? " (machine)" : " (fake)"));
      settings() = tSettings{};
      const std::string path = ProgramPath("Kelvra.dat");
      std::remove(path.c_str());
      std::remove(elsewhere.c_str());
      switch (c.kind) {
        case Kind::kLinkToFile:
          std::ofstream(elsewhere, std::ios::binary) << c.contents;
          ASSERT_EQ(::symlink(elsewhere.c_str(), path.c_str()), 0);
          break;
        case Kind::kFifo:
          ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
          break;
        case Kind::kLinkToZero:
          ASSERT_EQ(::symlink("/dev/zero", path.c_str()), 0);
          break;
        case Kind::kFile:
          WriteProgramFile("Kelvra.dat", c.contents);
          break;
      }
      SetEnvForTesting(env);
      std::string said;
      try {
        EXPECT_TRUE(LoadSettings(drive().Place, settings(), event_log()));
      } catch (const std::exception& e) {
        said = std::string(ClassNameOf(e)) + ": " + e.what();
      }
      SetEnvForTesting(&env_);
      EXPECT_EQ(said, c.error ? c.error : "");
      EXPECT_EQ(settings().Drive, c.error ? "" : "F");
    }
  }
}

TEST_F(SettingsTest, UnreadableFileRaisesInOutError) {
  WriteProgramFile("Kelvra.dat", "Drive:D\r\n");
  FaultInjectionEnv refusing(&env_);
  refusing.FailReads(FaultInjectionEnv::kAlways);
  SetEnvForTesting(&refusing);
  EXPECT_THROW(LoadSettings(drive().Place, settings(), event_log()), EInOutError);
  EXPECT_EQ(settings().Drive, "");
}

TEST_F(SettingsTest, FileThatCannotBeCreatedGivesFalse) {
  event_log().DaysOfFilesRetained = 7;
  FaultInjectionEnv refusing(&env_);
  refusing.FailAppends(FaultInjectionEnv::kAlways);
  SetEnvForTesting(&refusing);
  EXPECT_FALSE(LoadSettings(drive().Place, settings(), event_log()));
  EXPECT_FALSE(ProgramFileExists("Kelvra.dat"));
  EXPECT_EQ(settings().i64Min, 0);
  EXPECT_EQ(settings().i64Max, 0);
  EXPECT_EQ(settings().Drive, "");
  EXPECT_EQ(event_log().SyslogHost, "");
  EXPECT_EQ(event_log().Level, 0);
  EXPECT_EQ(event_log().DaysOfFilesRetained, 7);
}

TEST_F(SettingsTest, ReadingTheTextListsIgnoredLinesAndRefusedValuesAndWritesNothing) {
  struct Case {
    const char* contents;
    std::vector<std::string> ignored;  // what each finding begins with
    std::vector<std::string> rejected;
  };
  const Case cases[] = {
      {"Drive:D\r\n\r\n# a note: with a colon\r\n; another\r\nfree text without colon\r\n", {}, {}},
      {"Drvie:C\r\nDrive:D\n", {"line 1: 'Drvie:C' is ignored: unknown key"}, {}},
      {"Drive :D\r\n Title:x\r\n",
       {"line 1: 'Drive :D' is ignored: a blank before the key or its colon",
        "line 2: ' Title:x' is ignored: a blank before the key or its colon"},
       {}},
      // Every key the service knows is taken, the opt-in ones included.
      {"AlertPercent:90\r\nForecastDays:14\r\nAlertDays:30\r\nMetrics:No\r\nsyslogtrap:5\r\n",
       {},
       {}},
      {"AlertPercent:95%\r\n", {}, {"[Function=DiskSpaceLib.LoadSettings][Key=AlertPercent]"}},
      {"AlertDays:30\r\n", {}, {"[Function=DiskSpaceLib.LoadSettings][Key=AlertDays]"}},
      {"MIN:ten\r\nBogus:1\r\nTitle:after\r\n",
       {"line 2: 'Bogus:1' is ignored: unknown key"},
       {"line 1: 'TEN' is not a valid integer value; a start stops reading"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.contents);
    settings() = tSettings{};
    const SettingsFindings found = ReadSettingsText(c.contents, settings(), event_log());
    ASSERT_EQ(found.ignored_lines.size(), c.ignored.size());
    for (size_t i = 0; i < c.ignored.size(); ++i)
      EXPECT_EQ(found.ignored_lines[i].rfind(c.ignored[i], 0), 0u) << found.ignored_lines[i];
    ASSERT_EQ(found.rejected.size(), c.rejected.size());
    for (size_t i = 0; i < c.rejected.size(); ++i)
      EXPECT_EQ(found.rejected[i].rfind(c.rejected[i], 0), 0u) << found.rejected[i];
  }
  // The MIN error stops the storing as it stops a start.
  EXPECT_EQ(settings().Title, "");
  EXPECT_FALSE(ProgramFileExists("Kelvra.dat"));
  EXPECT_TRUE(env_.SentPayloads().empty());
}

// Mount keeps the path as written (letter case included); a value that is
// not an absolute path free of control characters is refused and leaves the
// drive addressing nothing, never its link or the root in its place.
TEST_F(SettingsTest, MountTakesAnAbsoluteDirectoryAndRefusesTheRest) {
  const struct {
    const char* contents;
    const char* mount;  // settings().Mount after the read
    bool refused;
  } cases[] = {
      {"Drive:D\r\nMount:/srv\r\n", "/srv", false},
      {"Drive:D\r\nmount:  /Data/Mixed Case \r\n", "/Data/Mixed Case", false},
      {"Drive:D\r\nMOUNT:/\n", "/", false},
      {"Drive:D\r\nMount:srv\r\n", "", true},
      {"Drive:D\r\nMount:./srv\r\n", "", true},
      {"Drive:D\r\nMount:\r\n", "", true},
      {"Drive:D\r\nMount:   \r\n", "", true},
      {"Drive:D\r\nMount:/srv/a\x1b[2Jb\r\n", "", true},
      {"Drive:D\r\nMount:/srv/a\x7f\r\n", "", true},
      // The last line wins, a good one included.
      {"Drive:D\r\nMount:relative\r\nMount:/home\r\n", "/home", false},
      {"Drive:D\r\nMount:/home\r\nMount:relative\r\n", "", true},
      {"Drive:D\r\n", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.contents);
    settings() = tSettings{};
    const SettingsFindings found = ReadSettingsText(c.contents, settings(), event_log());
    EXPECT_EQ(settings().Mount, c.mount);
    EXPECT_EQ(settings().MountRefused, c.refused);
    ASSERT_EQ(found.rejected.size(), c.refused ? 1u : 0u);
    if (c.refused) {
      EXPECT_EQ(
          found.rejected[0].rfind("[Function=DiskSpaceLib.LoadSettings][Key=Mount][Value=", 0), 0u)
          << found.rejected[0];
      EXPECT_EQ(found.rejected[0].find('\x1b'), std::string::npos);
      // A refused Mount addresses nothing for its drive; another letter
      // keeps its link or the root.
      EXPECT_EQ(DriveDirectory(drive().Route(), DriveNumber("D")), "");
      EXPECT_EQ(DriveDirectory(drive().Route(), DriveNumber("C")), "/");
    } else if (*c.mount != '\0') {
      EXPECT_EQ(DriveDirectory(drive().Route(), DriveNumber("D")), c.mount);
      EXPECT_EQ(DriveDirectory(drive().Route(), DriveNumber("C")), "/");
    }
  }
}

TEST_F(SettingsTest, ReloadReadsEveryKeyAfreshOrKeepsTheSettingsInUse) {
  WriteProgramFile("Kelvra.dat", "Drive:D\r\nTitle:old\r\nMIN:5\r\nSyslogTrap:7\r\n");
  ASSERT_TRUE(LoadSettings(drive().Place, settings(), event_log()));
  settings().i64Max = 99;  // as a pass works it out from the ring
  settings().MaxWorkedOut = true;
  settings().AvgFile = "D.avg";

  std::string why;
  // A key gone from the file is back at its start value, not kept. The
  // drive must address a directory for the file to be sound.
  ASSERT_EQ(::mkdir(ProgramPath("dosdevices").c_str(), 0755), 0);
  ASSERT_EQ(::symlink("/", ProgramPath("dosdevices/e:").c_str()), 0);
  WriteProgramFile("Kelvra.dat", "Drive:E\r\nSyslogTrap:5\r\n");
  ASSERT_TRUE(ReloadSettings(drive().Place, "", settings(), event_log(), &why)) << why;
  EXPECT_EQ(settings().Drive, "E");
  EXPECT_EQ(settings().Title, "");
  EXPECT_EQ(settings().i64Min, -1);
  EXPECT_EQ(settings().i64Max, -1);
  EXPECT_FALSE(settings().MaxWorkedOut);  // a MAX the new file sets stays as set
  EXPECT_EQ(settings().AvgFile, "");
  EXPECT_EQ(event_log().Level, 5);
  EXPECT_EQ(event_log().DaysOfFilesRetained, 7);

  const struct {
    const char* contents;  // null: the file is removed
    const char* why;
  } failures[] = {
      {"Drive:F\r\nSyslogTrap:1\r\nMAX:lots\r\n", "'LOTS' is not a valid integer value"},
      {nullptr, "the settings file Kelvra.dat is missing"},
  };
  for (const auto& f : failures) {
    if (f.contents != nullptr) {
      WriteProgramFile("Kelvra.dat", f.contents);
    } else {
      std::remove(ProgramPath("Kelvra.dat").c_str());
    }
    EXPECT_FALSE(ReloadSettings(drive().Place, "", settings(), event_log(), &why));
    EXPECT_EQ(why, f.why);
    EXPECT_EQ(settings().Drive, "E");
    EXPECT_EQ(event_log().Level, 5);
  }
  // A missing file is not created again by a reload.
  EXPECT_FALSE(ProgramFileExists("Kelvra.dat"));

  WriteProgramFile("Kelvra.dat", "Drive:G\r\n");
  FaultInjectionEnv refusing(&env_);
  refusing.FailReads(FaultInjectionEnv::kAlways);
  SetEnvForTesting(&refusing);
  EXPECT_FALSE(ReloadSettings(drive().Place, "", settings(), event_log(), &why));
  EXPECT_EQ(settings().Drive, "E");
}

// --check, a reload and a start judge what stands at the settings file's
// name alike: where a start fails (it can neither read nor create the
// file), the judgement calls the file unusable, and nowhere else. Judging
// creates nothing.
TEST_F(SettingsTest, TheJudgementOfWhatStandsAtTheNameIsAStartsOwn) {
  ScopedTempDir outside;
  enum class Kind { kNothing, kFile, kDirectory, kDanglingLink, kLinkToDirectory, kFifo };
  const struct {
    const char* what;
    Kind kind;
    const char* unusable;  // what the judgement says, or null when usable
  } cases[] = {
      {"nothing: a start writes the defaults", Kind::kNothing, nullptr},
      {"a regular file", Kind::kFile, nullptr},
      {"a directory", Kind::kDirectory,
       "The settings file Kelvra.dat can neither be read nor created: a directory stands in its "
       "place"},
      {"a link that points nowhere", Kind::kDanglingLink,
       "The settings file Kelvra.dat can neither be read nor created: a symbolic link to "
       "'{outside}/gone' stands in its place, and nothing is at its end"},
      {"a link to a directory", Kind::kLinkToDirectory,
       "The settings file Kelvra.dat can neither be read nor created: a symbolic link to "
       "'{outside}' stands in its place, and a directory is at its end"},
      {"a FIFO", Kind::kFifo,
       "Cannot read the settings file Kelvra.dat: something other than a regular file stands in "
       "its place"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = ProgramPath("Kelvra.dat");
    std::filesystem::remove_all(path);
    switch (c.kind) {
      case Kind::kNothing:
        break;
      case Kind::kFile:
        WriteProgramFile("Kelvra.dat", "Drive:C\r\n");
        break;
      case Kind::kDirectory:
        ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
        break;
      case Kind::kDanglingLink:
        ASSERT_EQ(::symlink((outside.path() + "/gone").c_str(), path.c_str()), 0);
        break;
      case Kind::kLinkToDirectory:
        ASSERT_EQ(::symlink(outside.path().c_str(), path.c_str()), 0);
        break;
      case Kind::kFifo:
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        break;
    }
    settings() = tSettings{};
    const SettingsVerdict verdict = JudgeSettingsFile(drive().Place, "", settings(), event_log());
    std::string expected = c.unusable != nullptr ? c.unusable : "";
    const size_t at = expected.find("{outside}");
    if (at != std::string::npos) expected.replace(at, 9, outside.path());
    EXPECT_EQ(verdict.unusable, expected);
    EXPECT_EQ(verdict.missing, c.kind == Kind::kNothing);
    EXPECT_EQ(verdict.Problems().empty(), c.unusable == nullptr);
    if (c.kind == Kind::kNothing) {
      EXPECT_FALSE(ProgramFileExists("Kelvra.dat"));
    }

    settings() = tSettings{};
    bool start_fails = false;
    try {
      start_fails = !LoadSettings(drive().Place, settings(), event_log());
    } catch (const EInOutError&) {
      start_fails = true;
    }
    EXPECT_EQ(start_fails, c.unusable != nullptr);
    EXPECT_EQ(WhySettingsFileCannotBeCreated(drive().Place).empty(),
              c.kind != Kind::kDirectory && c.kind != Kind::kDanglingLink &&
                  c.kind != Kind::kLinkToDirectory);
  }

  // Nothing stands there, but whoever asks may not create the file.
  std::filesystem::remove_all(ProgramPath("Kelvra.dat"));
  FaultInjectionEnv denying(&env_);
  denying.DenyDirectory(".");
  SetEnvForTesting(&denying);
  const SettingsVerdict verdict = JudgeSettingsFile(drive().Place, "", settings(), event_log());
  SetEnvForTesting(&env_);
  EXPECT_TRUE(verdict.missing);
  EXPECT_EQ(verdict.unusable,
            "The settings file Kelvra.dat can neither be read nor created: this user may not "
            "write to the program directory");
}

// What leaves the service measuring or logging less than the file seems to
// ask is a problem: an empty or cut file, no drive, a key hidden behind a
// byte-order mark, an integer key's value that is no integer. Each is named
// the way --check shows it.
TEST_F(SettingsTest, TheJudgementNamesAnEmptyCutOrDrivelessFileAndHiddenKeys) {
  const std::string defaults = DefaultSettingsText();
  const struct {
    const char* what;
    std::string contents;
    const char* drive_argument;
    std::vector<std::string> problems;  // what each begins with
  } cases[] = {
      {"the defaults", defaults, "", {}},
      {"empty",
       "",
       "",
       {"Kelvra.dat holds no setting: a start would run without a drive and log nothing",
        "no drive: set Drive, or name one on the command line"}},
      {"empty, a drive on the command line", "", "C", {"Kelvra.dat holds no setting"}},
      {"notes only", "# all off for now\r\n\r\n", "", {"Kelvra.dat holds no setting", "no drive"}},
      {"cut before its drive", defaults.substr(0, 40), "", {"no drive"}},
      {"driveless, the drive on the command line", "Title:x\r\n", "C", {}},
      {"a byte-order mark before the drive",
       "\xEF\xBB\xBF"
       "Drive:C\r\nSyslogTrap:3\r\n",
       "",
       {"line 1: 'Drive:C' is ignored: a UTF-8 byte-order mark stands before it, so its key is "
        "not read (save the file without one)",
        "no drive"}},
      {"a byte-order mark before a note", "\xEF\xBB\xBF# notes\r\nDrive:C\r\n", "", {}},
      {"a drive that addresses nothing",
       "Drive:Q\r\n",
       "",
       {"drive 'Q' addresses no directory: make a link dosdevices/q: in the program directory"}},
      {"a level that is no integer",
       "Drive:C\r\nSyslogTrap:0x10\r\n",
       "",
       {"refused: [Function=DiskSpaceLib.LoadSettings][Key=SyslogTrap][Value=0X10][Error=not a "
        "whole number][Note=0 is used: only codes beginning with 0 are logged]"}},
      {"days with a blank after them",
       "Drive:C\r\nDaysOfFilesRetained:7 \r\n",
       "",
       {"refused: [Function=DiskSpaceLib.LoadSettings][Key=DaysOfFilesRetained][Value=7 ]"
        "[Error=not a whole number][Note=0 is used: old log files are not purged]"}},
      {"a later good value wins", "Drive:C\r\nSyslogTrap:x\r\nSyslogTrap:5\r\n", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteProgramFile("Kelvra.dat", c.contents);
    FreshDrive();
    const std::vector<std::string> problems =
        JudgeSettingsFile(drive().Place, c.drive_argument, settings(), event_log()).Problems();
    ASSERT_EQ(problems.size(), c.problems.size()) << ::testing::PrintToString(problems);
    for (size_t i = 0; i < problems.size(); ++i)
      EXPECT_EQ(problems[i].rfind(c.problems[i], 0), 0u) << problems[i];
  }
}

// A reload applies only a sound file. An emptied, half-written or
// driveless file, or one with any other problem, is refused with the first
// problem and the settings in use stay whole: the drive, the level, the
// history file names.
TEST_F(SettingsTest, AReloadRefusesAFileThatIsNotSoundAndKeepsEverySetting) {
  WriteProgramFile("Kelvra.dat", "Drive:C\r\nTitle:in use\r\nSyslogTrap:5\r\nLogFile:ring\r\n");
  ASSERT_TRUE(LoadSettings(drive().Place, settings(), event_log()));
  const std::string defaults = DefaultSettingsText();
  const struct {
    const char* what;
    std::string contents;
    const char* why;
  } cases[] = {
      {"emptied", "",
       "Kelvra.dat holds no setting: a start would run without a drive and log nothing (and 1 "
       "more problem: kelvra --check lists them)"},
      {"half written", defaults.substr(0, defaults.find("Drive:")),
       "no drive: set Drive, or name one on the command line"},
      {"a misspelt key", "Drive:C\r\nDrvie:D\r\n", "line 2: 'Drvie:D' is ignored: unknown key"},
      {"a refused value", "Drive:C\r\nAlertPercent:95%\r\n",
       "refused: [Function=DiskSpaceLib.LoadSettings][Key=AlertPercent][Value=95%][Error=not a "
       "whole number; allowed: 0 (off) or 1 to 100][Note=Usage alerts are off]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteProgramFile("Kelvra.dat", c.contents);
    std::string why;
    EXPECT_FALSE(ReloadSettings(drive().Place, "", settings(), event_log(), &why));
    EXPECT_EQ(why, c.why);
    EXPECT_EQ(settings().Drive, "C");
    EXPECT_EQ(settings().Title, "IN USE");
    EXPECT_EQ(settings().LogFile, "RING");
    EXPECT_EQ(settings().AlertPercent, 0);
    EXPECT_EQ(event_log().Level, 5);
  }
  // A service with a drive on its command line needs none in the file.
  WriteProgramFile("Kelvra.dat", "Title:new\r\nSyslogTrap:5\r\n");
  std::string why;
  EXPECT_TRUE(ReloadSettings(drive().Place, "C", settings(), event_log(), &why)) << why;
  EXPECT_EQ(settings().Title, "NEW");
}

// Every integer key reads a number in the same forms: an optional sign,
// then decimal digits, or a hexadecimal number after "$" or "X" (the file
// is read in capitals, so "0x10" arrives as "0X10", which is no number for
// any key). Anything else is refused by every key alike and named. How the
// value around the number is taken stays each key's: SyslogTrap and
// DaysOfFilesRetained take it as it stands (a blank after it is refused),
// the others trimmed, MIN and MAX without their commas.
TEST_F(SettingsTest, EveryIntegerKeyTakesTheSameFormsAndRefusesTheRestAlike) {
  constexpr int64_t kRefused = -999;
  const struct {
    const char* value;
    int64_t as_it_stands;  // SyslogTrap, DaysOfFilesRetained
    int64_t trimmed;       // AlertPercent, ForecastHours
    int64_t min;           // MIN
  } forms[] = {
      {"16", 16, 16, 16},
      {"+16", 16, 16, 16},
      {" 16", 16, 16, 16},
      {"$10", 16, 16, 16},
      {"x10", 16, 16, 16},
      {"X10", 16, 16, 16},
      {"0x10", kRefused, kRefused, kRefused},
      {"$", kRefused, kRefused, kRefused},
      {"16.0", kRefused, kRefused, kRefused},
      {"1e1", kRefused, kRefused, kRefused},
      {"sixteen", kRefused, kRefused, kRefused},
      {"", kRefused, kRefused, kRefused},
      {"16 ", kRefused, 16, 16},
      {"\t16", kRefused, 16, 16},
      {"1,6", kRefused, kRefused, 16},
  };
  const struct {
    const char* key;
    bool trimmed;
    std::function<int64_t()> value;
  } keys[] = {
      {"SyslogTrap", false, [this] { return int64_t{event_log().Level}; }},
      {"DaysOfFilesRetained", false, [this] { return int64_t{event_log().DaysOfFilesRetained}; }},
      {"AlertPercent", true, [this] { return int64_t{settings().AlertPercent}; }},
      {"ForecastHours", true, [this] { return int64_t{settings().ForecastHours}; }},
      {"MIN", true, [this] { return settings().i64Min; }},
  };
  for (const auto& form : forms) {
    for (const auto& key : keys) {
      SCOPED_TRACE(std::string(key.key) + ":'" + form.value + "'");
      const bool is_min = std::string(key.key) == "MIN";
      const int64_t expected = is_min ? form.min : key.trimmed ? form.trimmed : form.as_it_stands;
      FreshDrive();
      const SettingsFindings found =
          ReadSettingsText(std::string("Drive:C\r\n") + key.key + ":" + form.value + "\r\n",
                           settings(), event_log());
      bool refused = false;
      for (const std::string& text : found.rejected)
        refused = refused || text.find(std::string("[Key=") + key.key + "]") != std::string::npos ||
                  (is_min && text.find("is not a valid integer value") != std::string::npos);
      EXPECT_EQ(refused, expected == kRefused);
      if (expected != kRefused) {
        EXPECT_EQ(key.value(), expected);
      } else if (!is_min) {
        EXPECT_EQ(key.value(), 0);
      }
    }
  }
}

// A settings file read without links is read only where it stands as a
// regular file of its own: a link in its place, even to a sound file, is
// refused; the same link is followed by a reader that allows links.
TEST_F(SettingsTest, WithoutLinksALinkedSettingsFileIsRefused) {
  ScopedTempDir elsewhere;
  const std::string target = elsewhere.path() + "/Kelvra.dat";
  {
    std::ofstream out(target, std::ios::binary);
    out << "Drive:D\r\nTitle:Elsewhere\r\n";
  }
  std::filesystem::create_directory(ProgramPath("d"));
  ASSERT_EQ(::symlink(target.c_str(), ProgramPath("d/Kelvra.dat").c_str()), 0);
  SettingsPlace place;
  place.Dir = "d/";
  tSettings followed;
  tLog log;
  EXPECT_TRUE(JudgeSettingsFile(place, "", followed, log).unusable.empty());
  EXPECT_EQ(followed.Title, "ELSEWHERE");
  place.WithoutLinks = true;
  tSettings refused;
  const SettingsVerdict verdict = JudgeSettingsFile(place, "", refused, log);
  EXPECT_NE(verdict.unusable.find("symbolic link"), std::string::npos) << verdict.unusable;
  EXPECT_EQ(refused.Title, "");
  // A regular file of its own is read either way.
  std::filesystem::remove(ProgramPath("d/Kelvra.dat"));
  std::filesystem::copy_file(target, ProgramPath("d/Kelvra.dat"));
  tSettings own;
  EXPECT_TRUE(JudgeSettingsFile(place, "", own, log).unusable.empty());
  EXPECT_EQ(own.Title, "ELSEWHERE");
}

// The Yes/No keys of further drives take Yes or No in any case; anything
// else leaves the feature off and is refused, as --check and 30102 say.
TEST_F(SettingsTest, AllFileSystemsAndMountRequiredTakeYesOrNo) {
  const struct {
    const char* line;
    bool all_file_systems;
    bool mount_required;
    const char* refused;  // the start of the refusal; empty for none
  } cases[] = {
      {"AllFileSystems:Yes", true, false, ""},
      {"allfilesystems: yes ", true, false, ""},
      {"AllFileSystems:No", false, false, ""},
      {"AllFileSystems:Y", false, false,
       "[Function=DiskSpaceLib.LoadSettings][Key=AllFileSystems]"},
      {"MountRequired:Yes", false, true, ""},
      {"MountRequired:maybe", false, false,
       "[Function=DiskSpaceLib.LoadSettings][Key=MountRequired]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    tSettings read;
    tLog log;
    const SettingsFindings findings =
        ReadSettingsText(std::string("Drive:C\r\n") + c.line + "\r\n", read, log);
    EXPECT_EQ(read.AllFileSystems, c.all_file_systems);
    EXPECT_EQ(read.MountRequired, c.mount_required);
    if (*c.refused == '\0') {
      EXPECT_TRUE(findings.rejected.empty());
    } else {
      ASSERT_EQ(findings.rejected.size(), 1u);
      EXPECT_EQ(findings.rejected[0].rfind(c.refused, 0), 0u) << findings.rejected[0];
      EXPECT_NE(findings.rejected[0].find("neither Yes nor No"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace kelvra
