// The built service, run once in a program directory with links planted
// where its files go: it writes nothing outside, logs the refused chart, and
// still reports its check.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/fixtures/blackbox_support.h"

namespace kelvra {
namespace {

using testing_support::ChildProcess;
using testing_support::ProgramDirectory;
using testing_support::ReadFileText;
using testing_support::RunToEnd;
using testing_support::ScopedTempDir;

// Today's CSV log name by the machine's clock and zone, as the service
// names it.
std::string TodaysCsv() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char name[32];
  std::strftime(name, sizeof name, "WOLTRAX-%Y%m%d.CSV", &local);
  return name;
}

TEST(BlackBoxHostileDirectory, OnceWritesNothingThroughPlantedLinks) {
  const struct {
    const char* what;
    bool csv_planted;  // else the chart and the old temporary names
  } kCases[] = {
      {"links as chart and temporary names", false},
      {"link as CSV log", true},
  };
  for (const auto& c : kCases) {
    ProgramDirectory dir;
    ScopedTempDir outside;
    ScopedTempDir registry;
    const std::string secret = outside.path() + "/shadow";
    std::ofstream(secret, std::ios::binary) << "root:$6$hash:19000:0:99999:7:::\n";
    struct stat before {};
    ASSERT_EQ(::stat(secret.c_str(), &before), 0);
    dir.Write("Kelvra.dat",
              "Drive:C\r\nSyslog:\r\nMIN:0\r\nLogFile:Kelvra.ring\r\nJPGFile:Kelvra."
              "JPG\r\nSyslogTrap:3\r\n");
    const std::string csv = TodaysCsv();
    const std::vector<std::string> planted =
        c.csv_planted ? std::vector<std::string>{csv}
                      : std::vector<std::string>{"KELVRA.JPG", "KELVRA.RING.tmp", "C.avg.tmp",
                                                 "scrap.txt.tmp", "KELVRA.JPG.tmp"};
    for (const std::string& name : planted) std::filesystem::create_symlink(secret, dir.File(name));

    std::string out, err;
    EXPECT_EQ(RunToEnd(dir, {"--once"}, {{"KELVRA_REGISTRY_ROOT", registry.path()}}, &out, &err), 0)
        << c.what << ": " << err;
    EXPECT_NE(out.find("diskspace used on"), std::string::npos) << c.what;

    struct stat after {};
    ASSERT_EQ(::stat(secret.c_str(), &after), 0);
    EXPECT_EQ(ReadFileText(secret), "root:$6$hash:19000:0:99999:7:::\n") << c.what;
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec) << c.what;
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec) << c.what;
    for (const std::string& name : planted)
      EXPECT_TRUE(std::filesystem::is_symlink(dir.File(name))) << c.what << ": " << name;
    if (!c.csv_planted && TodaysCsv() == csv) {
      EXPECT_NE(dir.Read(csv).find(",30011,\"[Function=DiskSpaceLib.DrawUsageChart]"
                                   "[File=KELVRA.JPG][Error=a symbolic link stands in its place]"),
                std::string::npos)
          << dir.Read(csv);
    }
  }
}

// A settings file that is a FIFO, or far larger than any settings file,
// ends the start at once with a failure naming the file; nothing hangs.
TEST(BlackBoxHostileDirectory, SettingsThatAreNoSettingsFileEndTheStartAtOnce) {
  const struct {
    const char* what;
    bool fifo;  // else a file of 1 MiB
    const char* said;
  } kCases[] = {
      {"FIFO", true, "something other than a regular file stands in its place"},
      {"1 MiB", false, "is larger than 65536 bytes"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    ProgramDirectory dir;
    ScopedTempDir registry;
    if (c.fifo)
      ASSERT_EQ(::mkfifo(dir.File("Kelvra.dat").c_str(), 0600), 0);
    else
      dir.Write("Kelvra.dat", "Drive:C\r\n" + std::string(1 << 20, '#'));
    std::string out, err;
    const int status =
        RunToEnd(dir, {"--once"}, {{"KELVRA_REGISTRY_ROOT", registry.path()}}, &out, &err);
    EXPECT_NE(status, -1) << "still running";
    EXPECT_NE(status, 0) << out;
    EXPECT_NE(err.find("Kelvra.dat"), std::string::npos) << err;
    EXPECT_NE(err.find(c.said), std::string::npos) << err;
  }
}

// Under a strict umask the published files (chart, metrics, page) are still
// readable by all; the history files keep what the umask gives.
TEST(BlackBoxHostileDirectory, PublishedFilesAreReadableByAllWhateverTheUmask) {
  ProgramDirectory dir;
  ScopedTempDir registry;
  ScopedTempDir out_dir;
  dir.Write("Kelvra.dat",
            "Drive:C\r\nSyslog:\r\nMIN:0\r\nLogFile:Kelvra.ring\r\nJPGFile:Kelvra.JPG\r\n"
            "Metrics:Yes\r\nStatusPage:Yes\r\nSyslogTrap:3\r\n");
  ChildProcess child(dir.executable(), {"--once"}, dir.path(),
                     {{"KELVRA_REGISTRY_ROOT", registry.path()}}, out_dir.path(),
                     [] { ::umask(077); });
  int status = -1;
  ASSERT_TRUE(child.WaitExit(20000, &status));
  ASSERT_EQ(status, 0) << child.Stderr();
  const struct {
    const char* name;
    mode_t mode;
  } kFiles[] = {
      {"KELVRA.JPG", 0644},  {"kelvra.prom", 0644}, {"index.html", 0644},
      {"KELVRA.RING", 0600}, {"C.avg", 0600},       {"scrap.txt", 0600},
  };
  for (const auto& f : kFiles) {
    struct stat st {};
    ASSERT_EQ(::stat(dir.File(f.name).c_str(), &st), 0) << f.name;
    EXPECT_EQ(st.st_mode & 07777, f.mode) << f.name;
  }
}

}  // namespace
}  // namespace kelvra
