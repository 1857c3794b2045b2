// The built service, run once in a program directory with links planted
// where its files go: it writes nothing outside, logs the refused chart, and
// still reports its check.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/blackbox_support.h"

namespace kelvra {
namespace {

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

}  // namespace
}  // namespace kelvra
