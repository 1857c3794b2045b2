/*
 * Checks that InitGlobalSettings fills the global settings with their start values and derives
 * AppDir from the environment's executable path. The test points that path at a bin directory
 * inside the fixture's temporary directory. It then checks the start values InitLog gives a log,
 * and that the current directory has become the program directory.
 */
#include "identity/global_settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "tests/fixtures/test_support.h"

namespace kelvra {
namespace {

using testing_support::KelvraTest;

using GlobalSettingsTest = KelvraTest;

TEST_F(GlobalSettingsTest, InitSetsTheStartValuesAndTheProgramDirectory) {
  // The directory must exist, because the current directory is changed to it.
  const std::string program_dir = dir_.path() + "/bin/";
  ASSERT_EQ(::mkdir(program_dir.c_str(), 0755), 0);
  // Only the path is set; no file is written there, which is why the version stamp reads as empty.
  env_.executable_path = program_dir + "kelvra";
  InitGlobalSettings();

  EXPECT_EQ(GlobalSettings.SelfName, "KelvraService");
  EXPECT_EQ(GlobalSettings.DisplayName, "Disk space monitor");
  EXPECT_EQ(GlobalSettings.Company, "Quorvane");
  EXPECT_EQ(GlobalSettings.Version, "");  // no such file to read a stamp from
  EXPECT_EQ(GlobalSettings.HostName, "SRV1");
  EXPECT_EQ(GlobalSettings.ExceptionFile, "EXCEPTION-WOLTRAX-{timestamp}.XML");
  EXPECT_EQ(GlobalSettings.StartTime, env_.now);
  // AppDir is the executable's directory with its trailing slash.
  EXPECT_EQ(GlobalSettings.AppDir, program_dir);

  // A log's start values, as each drive's log gets them at its creation.
  tLog& log = event_log();
  // An empty directory argument leaves Dir empty.
  InitLog(log, "");
  EXPECT_EQ(log.Dir, "");
  EXPECT_EQ(log.AppName, "WOLTRAX");
  EXPECT_EQ(log.BaseName, "WOLTRAX");
  EXPECT_EQ(log.SyslogHost, "");
  EXPECT_EQ(log.Level, 0);
  EXPECT_EQ(log.DaysOfFilesRetained, 7);
  EXPECT_EQ(log.LastDay, 42843);
  EXPECT_FALSE(log.Busy);

  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  // getcwd gives no trailing slash, so one is added before comparing with AppDir.
  EXPECT_EQ(std::string(cwd) + "/", program_dir);
}

}  // namespace
}  // namespace kelvra
