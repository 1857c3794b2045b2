// kelvra --add: a drive of its own for a mounted file system, by hand.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "drives/mount_table.h"
#include "service/file_system_drives.h"
#include "tests/fixtures/blackbox_support.h"

namespace kelvra {
namespace {

using testing_support::ProgramDirectory;
using testing_support::RunToEnd;

std::string MountTable() {
  std::ifstream in("/proc/self/mountinfo");
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A mount point of this machine on another file system than the root's.
std::string OtherMountPoint() {
  const std::string table = MountTable();
  const std::string root = DeviceMountedAt(table, "/");
  for (const char* candidate : {"/dev/shm", "/tmp", "/run", "/sys/fs/cgroup", "/proc"}) {
    const std::string device = DeviceMountedAt(table, candidate);
    if (!device.empty() && device != root) return candidate;
  }
  return {};
}

// The first --add takes D and writes its settings in d/; the same file
// system again, the root's, or a directory where nothing is mounted is
// refused and writes nothing; a malformed call is a usage error.
TEST(BlackBoxAdd, GivesAFileSystemTheNextLetterOnce) {
  const std::string other = OtherMountPoint();
  if (other.empty()) GTEST_SKIP() << "no mount point beside the root's file system";
  ProgramDirectory dir;
  dir.Write("Kelvra.dat", "Drive:C\r\nSyslog:\r\nSyslogTrap:1\r\nMetrics:Yes\r\n");
  std::string out, err;
  ASSERT_EQ(RunToEnd(dir, {"--add", other}, {}, &out, &err), 0) << err;
  EXPECT_NE(out.find("Drive D watches the file system mounted at " + other), std::string::npos)
      << out;
  EXPECT_NE(out.find(dir.File("d/Kelvra.dat")), std::string::npos) << out;
  const std::string settings = dir.Read("d/Kelvra.dat");
  EXPECT_NE(settings.find("Drive:D\r\n"), std::string::npos) << settings;
  EXPECT_NE(settings.find("Mount:" + other + "\r\n"), std::string::npos) << settings;
  EXPECT_NE(settings.find("MountRequired:Yes\r\n"), std::string::npos) << settings;
  EXPECT_NE(settings.find("SyslogTrap:3\r\n"), std::string::npos) << settings;  // alerts heard
  EXPECT_NE(settings.find("Metrics:Yes\r\n"), std::string::npos) << settings;
  // The file it wrote is one --check calls sound; --check judges every
  // drive's file, as a reload takes each.
  ASSERT_EQ(RunToEnd(dir, {"--check"}, {}, &out, &err), 0) << out << err;
  EXPECT_NE(out.find("Settings file: " + dir.File("d/Kelvra.dat")), std::string::npos) << out;
  EXPECT_NE(out.find("Sound.\n\nSettings file:"), std::string::npos) << out;
  dir.Write("d/Kelvra.dat", settings + "Bogus:1\r\n");
  EXPECT_EQ(RunToEnd(dir, {"--check"}, {}, &out, &err), 1) << out;
  EXPECT_NE(out.find("'Bogus:1' is ignored"), std::string::npos) << out;
  dir.Write("d/Kelvra.dat", settings);

  const struct {
    std::string mount;
    const char* why;
  } refused[] = {
      {other, "is watched already, by drive D"},
      {other + "/", "is watched already, by drive D"},
      {"/", "is watched already, by drive C"},
      {dir.File("d"), "no file system is mounted at"},
  };
  for (const auto& r : refused) {
    EXPECT_EQ(RunToEnd(dir, {"--add", r.mount}, {}, &out, &err), 1) << r.mount;
    EXPECT_NE(err.find(r.why), std::string::npos) << r.mount << ": " << err;
  }
  EXPECT_FALSE(std::filesystem::exists(dir.File("e")));
  EXPECT_EQ(RunToEnd(dir, {"--add"}, {}, &out, &err), 2);
  EXPECT_EQ(RunToEnd(dir, {"--add", "srv"}, {}, &out, &err), 2);
  EXPECT_EQ(RunToEnd(dir, {"--add", other, "--once"}, {}, &out, &err), 2);
}

}  // namespace
}  // namespace kelvra
