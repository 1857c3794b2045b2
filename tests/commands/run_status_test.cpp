// What --status reads of one drive.

#include "commands/run_status.h"

#include <gtest/gtest.h>

#include <string>

#include "pass/check_pass.h"
#include "tests/fixtures/test_support.h"

namespace kelvra {
namespace {

using testing_support::KelvraTest;
using testing_support::ScopedTempDir;

// A drive that must have a file system of its own at its Mount directory,
// with nothing mounted there: --status names that directory, not the file
// system beneath, shows no size of that one, and says the drive is not
// mounted; the same drive without the setting is measured beneath.
TEST_F(KelvraTest, StatusOfADriveThatIsNotMountedSaysSo) {
  ScopedTempDir unmounted;  // a directory, never a mount point
  env_.disks[unmounted.path()] = DiskSpace{1000, 400};
  WriteProgramFile("D.LOG", "0-600\r\n");
  env_.SetNow(2017, 4, 18, 0, 0, 5);
  settings().Drive = "D";
  settings().LogFile = "D.LOG";
  settings().Mount = unmounted.path();
  settings().MountRequired = true;
  DriveStatus status = ReadDriveStatus(drive(), env_.UnixTimeMs());
  EXPECT_EQ(status.MountPoint, unmounted.path());
  EXPECT_FALSE(status.HasSize);
  ASSERT_FALSE(status.Notes.empty());
  EXPECT_EQ(status.Notes.front().rfind("not mounted: nothing is mounted at", 0), 0u)
      << status.Notes.front();

  settings().MountRequired = false;
  status = ReadDriveStatus(drive(), env_.UnixTimeMs());
  EXPECT_TRUE(status.HasSize);
  EXPECT_EQ(status.Size, 1000);
  EXPECT_NE(status.MountPoint, unmounted.path());  // the file system beneath
}

}  // namespace
}  // namespace kelvra
