/*
 * Checks how byte counts and drive statuses become the text of the status table: HumanSize writes
 * sizes in powers of 1024, and StatusTable lays out aligned rows followed by each drive's notes.
 */
#include "commands/status_table.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/fixtures/test_support.h"

namespace kelvra {
namespace {

// Counts under 1024 stay in bytes. Below ten of a unit one decimal is kept, from ten on whole
// numbers are shown, and a value that rounds up to 1024 moves to the next unit.
TEST(HumanSize, RoundsUpAsDfDoes) {
  const struct {
    int64_t bytes;
    const char* shown;
  } cases[] = {
      {0, "0"},
      {1023, "1023"},
      {1024, "1.0K"},
      {1025, "1.1K"},          // rounded up, never down
      {10 * 1024 - 1, "10K"},  // 9.999 K rounds up to 10
      {10 * 1024, "10K"},
      {1024 * 1024 - 1, "1.0M"},  // 1023.999 K is the next unit
      {22914490368, "22G"},       // 21.3 GiB
      {9663676416, "9.0G"},       // 9 GiB exactly
      {9663676417, "9.1G"},
      {270553174016, "252G"},
      {int64_t{5} << 40, "5.0T"},
      {INT64_MAX, "8.0E"},
      {-1, "-"},
  };
  for (const auto& c : cases) EXPECT_EQ(HumanSize(c.bytes), c.shown) << c.bytes;
}

// Each column is padded to its widest entry, and the figures are right-aligned. A drive with no
// figures gets dashes. The notes follow the rows, each prefixed by its drive, and the escape byte
// in a note prints as "?".
TEST(StatusTable, OneRowPerDriveAlignedWithDashesForWhatIsMissing) {
  DriveStatus fresh;
  fresh.Drive = "C";
  fresh.MountPoint = "/";
  fresh.Checked = true;
  fresh.CheckedLocal = EncodeDateTime({2017, 4, 18, 15, 38, 2, 0});
  fresh.Stale = false;
  fresh.HasFigure = true;
  fresh.Used = 45210887168;
  fresh.HasSize = true;
  fresh.Size = 49678925824;
  fresh.Percent = 91;
  fresh.Alerts = {"usage", "hourly"};
  fresh.Notes = {"45,210,887,168 of 49,678,925,824 bytes used", "a\x1b[31mred"};
  DriveStatus missing;
  missing.Drive = "D";
  missing.MountPoint = "/srv/data";
  missing.Notes = {"no check found"};
  EXPECT_EQ(StatusTable({fresh, missing}),
            "DRIVE  MOUNT      USED  SIZE  USE%  CHECKED              ALERT\n"
            "C      /           43G   47G   91%  18/04/2017 15:38:02  usage,hourly\n"
            "D      /srv/data     -     -     -  -                    -\n"
            "C: 45,210,887,168 of 49,678,925,824 bytes used\n"
            "C: a?[31mred\n"
            "D: no check found\n");
}

}  // namespace
}  // namespace kelvra
