#include "drives/drives.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "tests/fixtures/test_support.h"

namespace kelvra {
namespace {

using testing_support::KelvraTest;
using testing_support::ScopedTempDir;

class DrivesTest : public KelvraTest {
 protected:
  // Replaces the link folder with one holding only the named link, which
  // points at mount_.
  void LinkOnly(const std::string& name) {
    std::filesystem::remove_all(ProgramPath("dosdevices"));
    std::filesystem::create_directory(ProgramPath("dosdevices"));
    if (!name.empty()) std::filesystem::create_directory_symlink(mount_.path(), LinkPath(name));
  }
  std::string LinkPath(const std::string& name) const { return ProgramPath("dosdevices/" + name); }
  // The drive's queries, with its memory, log and route.
  DiskSpace Query(const std::string& drive_text, int32_t drive_number) {
    return QueryDriveSpace(drive().Query, event_log(), drive().Route(), drive_text, drive_number);
  }
  std::string MountPoint(int32_t drive_number) {
    return DriveMountPoint(drive().Query, drive().Route(), drive_number);
  }

  ScopedTempDir mount_;
};

TEST_F(DrivesTest, DriveNumberIsTheFirstCharacterCodeMinus64) {
  const struct {
    const char* drive;
    int32_t number;
  } cases[] = {
      {"C", 3}, {"D", 4}, {"DATA", 4}, {"c", 35}, {"1", -15}, {"\xE9", 169}, {"", -64},
  };
  for (const auto& c : cases) EXPECT_EQ(DriveNumber(c.drive), c.number) << c.drive;
}

TEST_F(DrivesTest, DriveNumberAddressesTheLinkedDirectory) {
  const struct {
    const char* link;  // the one link in the folder; "" for none
    int32_t number;
    const char* expected;  // a link name, or a literal path after '='
  } cases[] = {
      {"d:", 4, "d:"},
      {"D:", 4, "D:"},
      {"d:", 4 + 256, "d:"},
      {"d:", 4 - 512, "d:"},
      {"e:", 4, "="},
      {"", 3, "=/"},
      {"c:", 3, "c:"},
      {"C:", 3 + 256, "C:"},
      {"", 0, "=."},
      {"d:", 256, "=."},
      {"", 6, "="},
      {"d:", DriveNumber("d"), "="},
      {"", DriveNumber("1"), "="},
      {"", DriveNumber("\xE9"), "="},
      {"", DriveNumber(""), "="},
      {"", 27, "="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.link) + " " + std::to_string(c.number));
    LinkOnly(c.link);
    const std::string expected =
        c.expected[0] == '=' ? std::string(c.expected + 1) : LinkPath(c.expected);
    EXPECT_EQ(DriveDirectory(drive().Route(), c.number), expected);
  }

  std::filesystem::remove_all(ProgramPath("dosdevices"));
  EXPECT_EQ(DriveDirectory(drive().Route(), 3), "/");
  EXPECT_EQ(DriveDirectory(drive().Route(), 4), "");
}

TEST_F(DrivesTest, SizesComeFromTheDriveDirectory) {
  LinkOnly("d:");
  env_.disks[LinkPath("d:")] = DiskSpace{1000, 400};
  env_.disks["."] = DiskSpace{7000, 3000};
  const DiskSpace d = Query("D", 4);
  EXPECT_EQ(d.Total, 1000);
  EXPECT_EQ(d.Free, 400);
  const DiskSpace current = Query("", 0);
  EXPECT_EQ(current.Total, 7000);
  EXPECT_EQ(current.Free, 3000);
  for (int32_t unmapped : {5, DriveNumber("1"), DriveNumber("d")}) {
    const DiskSpace none = Query("x", unmapped);
    EXPECT_EQ(none.Total, -1) << unmapped;
    EXPECT_EQ(none.Free, -1) << unmapped;
  }
}

TEST_F(DrivesTest, RealFileSystemIsReachedThroughTheLink) {
  LinkOnly("d:");  // env_.disks is empty: the real machine answers
  const DiskSpace space = Query("D", 4);
  EXPECT_GT(space.Total, 0);
  EXPECT_GE(space.Free, 0);
  EXPECT_LE(space.Free, space.Total);

  std::filesystem::remove_all(mount_.path());  // the link now dangles
  const DiskSpace dangling = Query("D", 4);
  EXPECT_EQ(dangling.Total, -1);
  EXPECT_EQ(dangling.Free, -1);
}

// The mount table the machine would show, and no other.
class MountTableEnv : public EnvWrapper {
 public:
  explicit MountTableEnv(Env* target) : EnvWrapper(target) {}
  bool ReadFile(const std::string& name, std::string* contents) override {
    if (name != "/proc/self/mountinfo") return EnvWrapper::ReadFile(name, contents);
    ++table_reads;
    *contents = table;
    return readable;
  }
  std::string table;
  bool readable = true;
  int table_reads = 0;
};

TEST_F(DrivesTest, MountPointIsTheMountTablesForTheLinkTarget) {
  MountTableEnv env(&env_);
  SetEnvForTesting(&env);
  env.table = "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n30 22 0:26 / " + mount_.path() +
              " rw - xfs /dev/sdb1 rw\n";
  std::filesystem::create_directory(mount_.path() + "/sub");

  LinkOnly("d:");
  EXPECT_EQ(MountPoint(4), mount_.path());
  EXPECT_EQ(MountPoint(3), "/");  // C without a link is the root

  // A relative target counts from the link folder; one below the mount
  // point still belongs to it, and the target is never followed.
  std::filesystem::remove(LinkPath("d:"));
  std::filesystem::create_directory_symlink(
      std::filesystem::relative(mount_.path() + "/sub", ProgramPath("dosdevices")), LinkPath("d:"));
  EXPECT_EQ(MountPoint(4), mount_.path());

  env.readable = false;
  drive().Query = DriveQueryMemory{};  // forget the mount point found last
  EXPECT_EQ(MountPoint(4), LinkPath("d:"));
  EXPECT_EQ(MountPoint(5), "");
  SetEnvForTesting(&env_);
}

// The table is read again for another path, or once an hour has passed:
// a new mount shows within the hour, and a pass does not read it each time.
TEST_F(DrivesTest, MountTableIsReadAgainForAnotherPathOrAfterAnHour) {
  MountTableEnv env(&env_);
  SetEnvForTesting(&env);
  env.table = "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n";
  LinkOnly("d:");
  EXPECT_EQ(MountPoint(4), "/");
  env.table += "31 22 0:27 / " + mount_.path() + " rw - xfs /dev/sdc1 rw\n";
  env_.AdvanceTo(env_.now + 59.0 / (24 * 60));  // most of an hour of passes
  EXPECT_EQ(MountPoint(4), "/");
  EXPECT_EQ(env.table_reads, 1);
  EXPECT_EQ(MountPoint(3), "/");  // another path
  EXPECT_EQ(env.table_reads, 2);
  env_.AdvanceTo(env_.now + 1.0 / 24);
  EXPECT_EQ(MountPoint(4), mount_.path());  // the new mount, an hour on
  EXPECT_EQ(env.table_reads, 3);
  SetEnvForTesting(&env_);
}

// With MountRequired, the drive is measured only while its Mount directory
// is itself a mount point: once it is unmounted, neither it nor the file
// system beneath is queried, and the reason, said once a day, is "not
// mounted"; mounted again, it is measured again.
TEST_F(DrivesTest, MountRequiredMeasuresOnlyAMountedFileSystem) {
  MountTableEnv env(&env_);
  SetEnvForTesting(&env);
  const std::string root_line = "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n";
  const std::string mounted =
      root_line + "31 22 0:27 / " + mount_.path() + " rw - tmpfs tmpfs rw\n";
  env_.disks[mount_.path()] = DiskSpace{1000, 250};
  settings().Drive = "D";
  settings().Mount = mount_.path();
  settings().MountRequired = true;
  event_log().Level = 3;
  event_log().BaseName = "WOLTRAX";
  const struct {
    std::string table;
    int64_t total;     // what the query gives
    const char* why;   // the start of the reason without a figure; empty with one
    size_t log_lines;  // 30003 lines logged so far
  } cases[] = {
      {mounted, 1000, "", 0},
      {root_line, -1, "not mounted: nothing is mounted at ", 1},
      {root_line, -1, "not mounted: nothing is mounted at ", 1},  // once a day
      {mounted, 1000, "", 1},
  };
  for (const auto& c : cases) {
    env.table = c.table;
    std::string why;
    const DiskSpace space =
        QueryDriveSpace(drive().Query, event_log(), drive().Route(), "D", 4, &why);
    EXPECT_EQ(space.Total, c.total) << c.table;
    EXPECT_EQ(why.compare(0, std::strlen(c.why), c.why), 0) << why;
    const std::string log = ReadProgramFile("WOLTRAX-20170418.CSV");
    size_t lines = 0;
    for (size_t at = log.find(",30003,"); at != std::string::npos; at = log.find(",30003,", at + 1))
      ++lines;
    EXPECT_EQ(lines, c.log_lines) << log;
  }
  // Without the setting, the directory's own file system (beneath) counts.
  settings().MountRequired = false;
  env.table = root_line;
  EXPECT_EQ(Query("D", 4).Total, 1000);
  SetEnvForTesting(&env_);
}

}  // namespace
}  // namespace kelvra
