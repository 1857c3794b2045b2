/*
 * Checks how LoadSettings, ReloadSettings and ReadSettingsText turn a Kelvra.dat text into
 * gSettings and GlobalSettings.Log. They also check the default file written when there is none,
 * the rules for each line, the errors for bad values or a bad file, and how a reload keeps the
 * settings in use. Each case first clears both settings groups with the reset helpers, writes the
 * file it needs, and then reads a field back as text through FieldText. Faults come from swapping
 * the Env through SetEnvForTesting, either to a FaultInjectionEnv wrapped around env_ or to the
 * machine's DefaultEnv, and each test sets env_ back afterwards.
 */
#include "monitor/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "common/errors.h"
#include "support/global_settings.h"
#include "support/text_helpers.h"
#include "tests/fault_injection_env.h"
#include "tests/test_support.h"

namespace kelvra {
namespace {

using testing_support::FaultInjectionEnv;
using testing_support::KelvraTest;
using testing_support::ScopedTempDir;

using SettingsTest = KelvraTest;

// A field of gSettings or of the log settings as text, by its name.
std::string FieldText(const std::string& field) {
  // Number and flag fields are turned into text here, so one table of strings can check every
  // field, whatever its type.
  const tLog& log = GlobalSettings.Log;
  if (field == "RunAsDaemon") return gSettings.RunAsDaemon ? "true" : "false";
  if (field == "RemoteComputer") return gSettings.RemoteComputer;
  if (field == "Debug") return gSettings.Debug ? "true" : "false";
  if (field == "Drive") return gSettings.Drive;
  if (field == "JpgFile") return gSettings.JpgFile;
  if (field == "AvgFile") return gSettings.AvgFile;
  if (field == "LogFile") return gSettings.LogFile;
  if (field == "i64Min") return std::to_string(gSettings.i64Min);
  if (field == "i64Max") return std::to_string(gSettings.i64Max);
  if (field == "Title") return gSettings.Title;
  if (field == "SyslogHost") return log.SyslogHost;
  if (field == "Level") return std::to_string(log.Level);
  if (field == "DaysOfFilesRetained") return std::to_string(log.DaysOfFilesRetained);
  // An unknown name fails the test but still returns an empty string, so a table loop goes on to
  // its next case.
  ADD_FAILURE() << "unknown field " << field;
  return {};
}

// The first LoadSettings leaves Kelvra.dat holding the default text with CRLF line ends. Reading
// it back then gives the values in the table below.
TEST_F(SettingsTest, WritesTheDefaultFileAndReadsItBack) {
  ASSERT_TRUE(LoadSettings());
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
  // Read-back values are uppercased: "Title:Kelvra" gives KELVRA, and JPGFile gives KELVRA.JPG.
  // AvgFile has no line in the default text, so it stays empty.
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
  for (const Case& c : cases) EXPECT_EQ(FieldText(c.field), c.value) << c.field;

  // An existing file is read, never rewritten.
  WriteProgramFile("Kelvra.dat", "Drive:E\n");
  // Clears the values just read from the default file. Title then comes back empty because the new
  // file has no Title line, which shows nothing from the earlier load is kept.
  ResetSettingsForTesting();
  ASSERT_TRUE(LoadSettings());
  EXPECT_EQ(ReadProgramFile("Kelvra.dat"), "Drive:E\n");
  EXPECT_EQ(gSettings.Drive, "E");
  EXPECT_EQ(gSettings.Title, "");
}

// Worked rules from the table: "Drive:data" keeps only its first character, uppercased, giving D.
// A blank before the key or before its colon skips the line. A later line for the same key wins.
// "MIN:10,000,000,000" drops the commas. "MAX:$10" reads as hex, giving 16. "SyslogTrap:3 " with a
// trailing blank, or "seven", leaves Level at 0 without raising. An AvgFile line leaves AvgFile
// empty.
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
  // Both settings groups are reset before each case, so no value from an earlier case can satisfy
  // a later one.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("'") + c.contents + "'");
    ResetSettingsForTesting();
    ResetGlobalSettingsForTesting();
    WriteProgramFile("Kelvra.dat", c.contents);
    ASSERT_TRUE(LoadSettings());
    EXPECT_EQ(FieldText(c.field), c.value) << c.field;
  }
}

// A bad MIN or MAX raises EConvertError at that line. The Drive and Title lines above it are
// stored, but the "Title:after" line below it never is.
TEST_F(SettingsTest, BadMinStopsReadingAtThatLine) {
  for (const char* bad : {"MIN:", "MIN:  ", "MAX:12 GB", "MIN:1.5"}) {
    SCOPED_TRACE(bad);
    ResetSettingsForTesting();
    WriteProgramFile("Kelvra.dat",
                     std::string("Drive:D\r\nTitle:before\r\n") + bad + "\r\nTitle:after\r\n");
    EXPECT_THROW(LoadSettings(), EConvertError);
    EXPECT_EQ(gSettings.Drive, "D");
    EXPECT_EQ(gSettings.Title, "BEFORE");
  }
  WriteProgramFile("Kelvra.dat", "MIN:\r\n");
  try {
    LoadSettings();
    ADD_FAILURE() << "no error";
  } catch (const EConvertError& e) {
    // An empty MIN value is quoted as '' in the message.
    EXPECT_EQ(std::string(e.what()), "'' is not a valid integer value");
  }
}

// The first line holds all 256 byte values, and the Title line is 60 KiB long. Neither makes the
// read fail, and the long title comes back uppercased in full.
TEST_F(SettingsTest, BinaryBytesAndLongLinesAreRead) {
  std::string bytes;
  for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
  const std::string long_title(60 * 1024, 't');  // the file stays within its 64 KiB
  WriteProgramFile("Kelvra.dat", bytes + "\r\n" + "Title:" + long_title + "\r\n" +
                                     "Drive:" + std::string(1, '\0') + "q" + bytes + "\r\n");
  ASSERT_TRUE(LoadSettings());
  EXPECT_EQ(gSettings.Title, std::string(60 * 1024, 'T'));
  // The Drive value begins with a NUL, which is trimmed, so 'q' is the first character kept and is
  // uppercased to Q.
  EXPECT_EQ(gSettings.Drive, "Q");  // the leading control byte is trimmed
}

// Only a regular file is read, a link to one included, and only up to
// 64 KiB: a FIFO would hold the start for good, a device or a huge file
// would cost any amount of memory. The error names the file and why, both
// through the machine's reads and the fakes'.
TEST_F(SettingsTest, OnlyARegularFileWithinTheCapIsRead) {
  ScopedTempDir outside;
  const std::string elsewhere = outside.path() + "/kelvra.conf";
  // 65529 '#' bytes plus CRLF make 65531 bytes. Adding "Drive:F" (7 bytes) reaches exactly 65536,
  // and adding "Drive:F\n" reaches 65537, which the cap refuses.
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
  // Each case runs twice, once through the fake env_ and once through DefaultEnv, so both readers
  // must apply the same checks and give the same message.
  for (Env* env : {static_cast<Env*>(&env_), DefaultEnv()}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (env == DefaultEnv() ? " (machine)" : " (fake)"));
      ResetSettingsForTesting();
      const std::string path = ProgramPath("Kelvra.dat");
      // Both paths are removed first because symlink and mkfifo fail on a path that already
      // exists, and a FIFO or link from the last case would otherwise stay in place.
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
        EXPECT_TRUE(LoadSettings());
      } catch (const std::exception& e) {
        // The class name is put in front of the message so the expected text also checks which
        // exception type was raised.
        said = std::string(ClassNameOf(e)) + ": " + e.what();
      }
      // env_ is put back before the checks, so the next case and the next test start on the fake.
      SetEnvForTesting(&env_);
      EXPECT_EQ(said, c.error ? c.error : "");
      // On any error, Drive stays empty, so nothing from the file was applied.
      EXPECT_EQ(gSettings.Drive, c.error ? "" : "F");
    }
  }
}

// When every read fails, the error is EInOutError rather than false, and no field is set.
TEST_F(SettingsTest, UnreadableFileRaisesInOutError) {
  WriteProgramFile("Kelvra.dat", "Drive:D\r\n");
  FaultInjectionEnv refusing(&env_);
  refusing.FailReads(FaultInjectionEnv::kAlways);
  SetEnvForTesting(&refusing);
  EXPECT_THROW(LoadSettings(), EInOutError);
  EXPECT_EQ(gSettings.Drive, "");
}

// When the default file cannot be appended, LoadSettings returns false and leaves no file behind.
// The fields are left as they were: i64Min and i64Max are 0 rather than the -1 in the default
// text, and the 7 set beforehand stays 7.
TEST_F(SettingsTest, FileThatCannotBeCreatedGivesFalse) {
  GlobalSettings.Log.DaysOfFilesRetained = 7;
  FaultInjectionEnv refusing(&env_);
  refusing.FailAppends(FaultInjectionEnv::kAlways);
  SetEnvForTesting(&refusing);
  EXPECT_FALSE(LoadSettings());
  EXPECT_FALSE(ProgramFileExists("Kelvra.dat"));
  EXPECT_EQ(gSettings.i64Min, 0);
  EXPECT_EQ(gSettings.i64Max, 0);
  EXPECT_EQ(gSettings.Drive, "");
  EXPECT_EQ(GlobalSettings.Log.SyslogHost, "");
  EXPECT_EQ(GlobalSettings.Log.Level, 0);
  EXPECT_EQ(GlobalSettings.Log.DaysOfFilesRetained, 7);
}

// ReadSettingsText lists its findings from text alone and writes no file. Blank lines, lines
// starting with # or ;, and lines with no colon are not reported. AlertDays:30 alone is rejected,
// yet the same line passes beside ForecastDays, so that check depends on other keys in the text.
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
    ResetSettingsForTesting();
    const SettingsFindings found = ReadSettingsText(c.contents);
    ASSERT_EQ(found.ignored_lines.size(), c.ignored.size());
    // rfind with position 0 returns 0 only when the finding starts with the expected text, so only
    // prefixes are compared.
    for (size_t i = 0; i < c.ignored.size(); ++i)
      EXPECT_EQ(found.ignored_lines[i].rfind(c.ignored[i], 0), 0u) << found.ignored_lines[i];
    ASSERT_EQ(found.rejected.size(), c.rejected.size());
    for (size_t i = 0; i < c.rejected.size(); ++i)
      EXPECT_EQ(found.rejected[i].rfind(c.rejected[i], 0), 0u) << found.rejected[i];
  }
  // The MIN error stops the storing as it stops a start.
  EXPECT_EQ(gSettings.Title, "");
  EXPECT_FALSE(ProgramFileExists("Kelvra.dat"));
  // Reading the text sends nothing through the Env.
  EXPECT_TRUE(env_.SentPayloads().empty());
}

// i64Max, MaxWorkedOut and AvgFile are set by hand after the load. They stand for values a pass
// works out, and the reload must clear them.
TEST_F(SettingsTest, ReloadReadsEveryKeyAfreshOrKeepsTheSettingsInUse) {
  WriteProgramFile("Kelvra.dat", "Drive:D\r\nTitle:old\r\nMIN:5\r\nSyslogTrap:7\r\n");
  ASSERT_TRUE(LoadSettings());
  gSettings.i64Max = 99;  // as a pass works it out from the ring
  gSettings.MaxWorkedOut = true;
  gSettings.AvgFile = "D.avg";

  std::string why;
  // A key gone from the file is back at its start value, not kept.
  WriteProgramFile("Kelvra.dat", "Drive:E\r\nSyslogTrap:5\r\n");
  ASSERT_TRUE(ReloadSettings(&why)) << why;
  EXPECT_EQ(gSettings.Drive, "E");
  EXPECT_EQ(gSettings.Title, "");
  EXPECT_EQ(gSettings.i64Min, -1);
  EXPECT_EQ(gSettings.i64Max, -1);
  EXPECT_FALSE(gSettings.MaxWorkedOut);  // a MAX the new file sets stays as set
  EXPECT_EQ(gSettings.AvgFile, "");
  EXPECT_EQ(GlobalSettings.Log.Level, 5);
  // DaysOfFilesRetained is in neither file and is 7 after the reload.
  EXPECT_EQ(GlobalSettings.Log.DaysOfFilesRetained, 7);

  // The bad-MAX text has Drive and SyslogTrap lines before the error. Unlike LoadSettings, a
  // failed reload stores none of them, so Drive stays E and Level stays 5.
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
    EXPECT_FALSE(ReloadSettings(&why));
    // why holds the bare message, without the class name in front.
    EXPECT_EQ(why, f.why);
    EXPECT_EQ(gSettings.Drive, "E");
    EXPECT_EQ(GlobalSettings.Log.Level, 5);
  }
  // A missing file is not created again by a reload.
  EXPECT_FALSE(ProgramFileExists("Kelvra.dat"));

  // A failed read gives false on a reload, where LoadSettings raised EInOutError instead. The
  // settings in use are kept.
  WriteProgramFile("Kelvra.dat", "Drive:G\r\n");
  FaultInjectionEnv refusing(&env_);
  refusing.FailReads(FaultInjectionEnv::kAlways);
  SetEnvForTesting(&refusing);
  EXPECT_FALSE(ReloadSettings(&why));
  EXPECT_EQ(gSettings.Drive, "E");
}

}  // namespace
}  // namespace kelvra
