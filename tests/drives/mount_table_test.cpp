/*
 * Tests the mount helpers on Linux mountinfo-style text. They check how paths are normalised, and
 * that the deepest mount point containing a path is chosen, matched by whole path components.
 */
#include "drives/mount_table.h"

#include <gtest/gtest.h>

#include <string>

namespace kelvra {
namespace {

// Normalisation works on the text alone. An empty path becomes "/", repeated slashes and "." go
// away, a trailing slash is dropped, and ".." above the root stays at "/".
TEST(MountTable, PathsAreWorkedOutByTheirText) {
  const struct {
    const char* path;
    const char* normal;
  } cases[] = {
      {"/", "/"},
      {"", "/"},
      {"/srv//data/", "/srv/data"},
      {"/srv/./data", "/srv/data"},
      {"/srv/x/../data", "/srv/data"},
      {"/../..", "/"},
  };
  for (const auto& c : cases) EXPECT_EQ(NormalPath(c.path), c.normal) << c.path;
}

TEST(MountTable, TheLongestMountPointHoldingThePathWins) {
  // The fifth field is the mount point and the field after " - " is the file system type. "\040"
  // is an escaped space, so "/srv/data\040two" must match "/srv/data two". The final "short line"
  // has too few fields and must be skipped without affecting any result.
  const std::string table =
      "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
      "30 22 0:26 / /srv rw shared:2 - tmpfs tmpfs rw\n"
      "31 30 8:17 / /srv/data rw shared:3 - xfs /dev/sdb1 rw\n"
      "32 30 8:33 / /srv/data\\040two rw shared:4 - xfs /dev/sdc1 rw\n"
      "33 22 0:40 /sub /mnt/bind rw - ext4 /dev/sda1 rw\n"
      "short line\n";
  const struct {
    const char* path;
    const char* mount_point;
    const char* fs_type;
  } cases[] = {
      {"/srv/data", "/srv/data", "xfs"},
      {"/srv/data/projects/../x", "/srv/data", "xfs"},
      {"/srv/database", "/srv", "tmpfs"},  // a prefix of the name is not a parent
      {"/srv/data two/a", "/srv/data two", "xfs"},
      {"/mnt/bind", "/mnt/bind", "ext4"},
      {"/home/u", "/", "ext4"},
      {"/", "/", "ext4"},
      {"relative/path", "", ""},
  };
  // A relative path matches no entry, so both the mount point and the type come back empty.
  for (const auto& c : cases) {
    EXPECT_EQ(MountPointOf(table, c.path), c.mount_point) << c.path;
    const MountEntry entry = MountOf(table, c.path);
    EXPECT_EQ(entry.mount_point, c.mount_point) << c.path;
    EXPECT_EQ(entry.fs_type, c.fs_type) << c.path;
  }
  // An empty table yields an empty mount point.
  EXPECT_EQ(MountPointOf("", "/srv"), "");
  // A second mount over the same point hides the first: its type counts.
  const std::string stacked =
      "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
      "40 22 0:50 / /srv rw - ext4 /dev/sdb1 rw\n"
      "41 40 0:51 / /srv rw - tmpfs tmpfs rw\n";
  // Both stacked lines name "/srv", and the later tmpfs line has to be chosen over the earlier
  // ext4 one.
  EXPECT_EQ(MountOf(stacked, "/srv/x").fs_type, "tmpfs");
}

}  // namespace
}  // namespace kelvra
