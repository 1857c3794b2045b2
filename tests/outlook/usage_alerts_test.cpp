/*
 * Drives the usage alert through passes at chosen times and disk figures. It checks when a 30100
 * line is raised, when it repeats, when a 50100 line clears it, and how it is worded. The alert
 * state lives in drive().Outlook.Usage between passes. TakeLogged reads each pass's lines and
 * deletes the logs it has read, so every check sees only the passes since the previous one.
 */
#include "outlook/usage_alerts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "settings/settings.h"
#include "tests/fixtures/outlook_test_support.h"

namespace kelvra {
namespace {

using testing_support::OutlookTest;
using UsageAlertTest = OutlookTest;

// Only the raise code and the clear code are collected.
const std::vector<std::string> kAlertCodes = {"30100", "50100"};

TEST_F(UsageAlertTest, RaisedOnCrossingUpOncePerDayWhileAboveAndClearedBelowTheMargin) {
  settings().AlertPercent = 90;
  // Trace at 90%, which clears below 88%. The sequence 850, 910 raises; 950 and 890 (89%) keep the
  // alert active without a new line; 900 on the same day is silent; the next day, 920 logs once;
  // 880 (88%) does not clear; 870 clears; 905 then raises again at once.
  const struct {
    int day, hour, minute;
    int64_t used;        // of 1000 bytes
    const char* logged;  // nullptr: nothing
  } steps[] = {
      {18, 10, 0, 850, nullptr},
      {18, 10, 5, 910,
       "30100: Drive 'C' on SRV1 is 91% full: 910 of 1,000 bytes used, 90 bytes free (alert at "
       "90%)."},
      {18, 10, 10, 950, nullptr},  // same day, still above
      {18, 10, 15, 890, nullptr},  // below, within the margin
      {18, 10, 20, 900, nullptr},  // back at the threshold the same day
      {19, 0, 5, 920,
       "30100: Drive 'C' on SRV1 is 92% full: 920 of 1,000 bytes used, 80 bytes free (alert at "
       "90%)."},
      {19, 0, 10, 999, nullptr},
      {20, 9, 0, 930,
       "30100: Drive 'C' on SRV1 is 93% full: 930 of 1,000 bytes used, 70 bytes free (alert at "
       "90%)."},
      {20, 9, 5, 880, nullptr},  // 88% is not below 88%
      {20, 9, 10, 870, "50100: Drive 'C' on SRV1 is back below 90% full (87%)."},
      {20, 9, 15, 860, nullptr},
      // Crossing up again is logged at once, even on the day of an earlier line.
      // 90.5% rounds to 90%, the status line's figure, which reaches 90%.
      {20, 9, 20, 905,
       "30100: Drive 'C' on SRV1 is 90% full: 905 of 1,000 bytes used, 95 bytes free (alert at "
       "90%)."},
  };
  // Each step runs one pass on 2017-04-<day> with <used> of 1000 bytes in use.
  for (const auto& step : steps) {
    SCOPED_TRACE(std::to_string(step.day) + " " + std::to_string(step.hour) + ":" +
                 std::to_string(step.minute));
    SetDisk(1000, step.used);
    PassAt(2017, 4, step.day, step.hour, step.minute);
    // A null entry means that the pass logged no alert line at all.
    const std::vector<std::string> expected =
        step.logged ? std::vector<std::string>{step.logged} : std::vector<std::string>{};
    EXPECT_EQ(TakeLogged(kAlertCodes), expected);
  }
}

// 45,210,887,168 of 49,678,925,824 bytes is 91.01%, which rounds to 91%. Free space is their
// difference, 4,468,038,656. The locale's "." groups the digits in both lines.
TEST_F(UsageAlertTest, AlertLineFollowsTheStatusLineAndUsesTheLocaleSeparator) {
  settings().AlertPercent = 90;
  env_.formats.ThousandSeparator = ".";
  SetDisk(49678925824, 45210887168);
  PassAt(2017, 4, 18, 15, 38, 2);
  EXPECT_EQ(TakeLogged({"50001", "30100"}),
            (std::vector<std::string>{
                "50001: At 18/04/2017 15:38:02 diskspace used on SRV1 'C' drive was "
                "45.210.887.168 bytes (91%).",
                "30100: Drive 'C' on SRV1 is 91% full: 45.210.887.168 of 49.678.925.824 bytes "
                "used, 4.468.038.656 bytes free (alert at 90%)."}));
}

TEST_F(UsageAlertTest, DriveThatCannotBeQueriedNeitherRaisesNorClears) {
  // At 1%, 500 of 1000 bytes raises the alert on the first pass.
  settings().AlertPercent = 1;
  SetDisk(1000, 500);
  PassAt(2017, 4, 18, 10, 0);
  EXPECT_EQ(TakeLogged(kAlertCodes).size(), 1u);
  // With -1 for both figures, the query fails, and this must neither clear the alert nor raise it
  // again on a new day.
  env_.disks["/"] = DiskSpace{-1, -1};
  PassAt(2017, 4, 18, 10, 5);
  PassAt(2017, 4, 19, 10, 5);
  EXPECT_EQ(TakeLogged(kAlertCodes), std::vector<std::string>{});
  EXPECT_TRUE(drive().Outlook.Usage.Active);
}

TEST_F(UsageAlertTest, ClearingLevelKeepsAMarginButReachesZero) {
  const struct {
    int32_t alert, clears_below;
  } cases[] = {{90, 88}, {100, 98}, {3, 1}, {2, 1}, {1, 1}};
  // The clear level sits two points below the alert level but never under 1. So alerts at 1% and
  // 2% clear only below 1%.
  for (const auto& c : cases) EXPECT_EQ(UsageAlertClearsBelow(c.alert), c.clears_below) << c.alert;
}

TEST_F(UsageAlertTest, RestartForgetsTheAlertSoItIsLoggedAgain) {
  settings().AlertPercent = 50;
  SetDisk(1000, 600);
  PassAt(2017, 4, 18, 10, 0);
  PassAt(2017, 4, 18, 10, 5);
  EXPECT_EQ(TakeLogged(kAlertCodes).size(), 1u);
  // Resetting the state to a default value drops the record of today's alert, so the pass at 10:10
  // logs it again.
  drive().Outlook.Usage = tUsageAlert{};  // what a new process starts with
  PassAt(2017, 4, 18, 10, 10);
  EXPECT_EQ(TakeLogged(kAlertCodes).size(), 1u);
}

}  // namespace
}  // namespace kelvra
