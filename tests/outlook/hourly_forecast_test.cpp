#include "outlook/hourly_forecast.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "settings/settings.h"
#include "tests/fixtures/outlook_test_support.h"

namespace kelvra {
namespace {

using testing_support::OutlookTest;
using HourlyForecastTest = OutlookTest;

using Ring = std::array<int64_t, kDaySlotCount>;

// A ring whose slot current - k holds first - k x step for k below count
// (walking back across midnight), and nothing elsewhere.
Ring Line(int32_t current, int32_t count, int64_t first, int64_t step) {
  Ring ring{};
  for (int32_t k = 0; k < count; ++k)
    ring[static_cast<size_t>((current - k + kDaySlotCount) % kDaySlotCount)] = first - k * step;
  return ring;
}

TEST(ForecastHourly, FitsTheWindowsFiguresExactly) {
  // Across midnight: now is slot 2, the figures reach back to slot 283.
  Ring across = Line(2, 8, 1000000, 500);
  // Figures older than the one-hour window must not count.
  for (int32_t k = 12; k < 20; ++k) across[static_cast<size_t>((2 - k + 288) % 288)] = 99999999;
  Ring gaps = Line(200, 12, 50000, 100);
  gaps[199] = gaps[197] = gaps[195] = 0;  // no figure
  gaps[193] = -5;                         // read, but no figure either
  constexpr int64_t kBig = 4000000000000000000;
  Ring absurd = Line(50, 12, 1000, 10);
  absurd[48] = 9000000000000000000;  // no drive of 2,000 bytes holds that
  const struct {
    const char* what;
    Ring ring;
    int32_t current, hours;
    int64_t size;
    bool valid;
    HourlyForecast expected;  // SlotsPresent, GrowthPerHour, HasFullTime, seconds, hours
  } cases[] = {
      // 500 a slot is 6,000 an hour; 6,000 bytes of room last 12 slots.
      {"across midnight", across, 2, 1, 1006000, true, {8, 6000, true, 3600, 1}},
      {"all 288 slots",
       Line(100, 288, 1000000, 10),
       100,
       24,
       1001200,
       true,
       {288, 120, true, 36000, 10}},
      // Gaps leave the line as it is: 1,200 an hour, 1,000 bytes are 10 slots.
      {"gaps", gaps, 200, 1, 51000, true, {8, 1200, true, 3000, 0}},
      {"five figures are too few", Line(50, 5, 1000, 1), 50, 1, 2000, false, {}},
      {"flat", Line(50, 12, 1000, 0), 50, 1, 2000, true, {12, 0, false, 0, 0}},
      {"shrinking", Line(50, 12, 1000, -10), 50, 1, 2000, true, {12, -120, false, 0, 0}},
      {"already full", Line(50, 12, 2000, 10), 50, 1, 2000, true, {12, 120, true, 0, 0}},
      // 120 an hour with 1,000 bytes of room: 100 slots, 8 h 20 min.
      {"figures above the size are left out", absurd, 50, 1, 2000, true, {11, 120, true, 30000, 8}},
      {"too few once those above the size are left out",
       Line(50, 12, 2500, 10),
       50,
       1,
       2000,
       false,
       {}},
      // 12 bytes an hour with 10^12 bytes of room is far beyond 8,760 hours.
      {"beyond the horizon",
       Line(50, 12, 1000, 1),
       50,
       1,
       1000000001000,
       true,
       {12, 12, false, 0, 0}},
      // Figures near 2^62 growing 10^15 a slot: 5,200 slots of room.
      {"huge figures",
       Line(10, 12, kBig, 1000000000000000),
       10,
       1,
       9200000000000000000,
       true,
       {12, 12000000000000000, true, 1560000, 433}},
      {"no window", Line(50, 12, 1000, 10), 50, 0, 2000, false, {}},
      {"window beyond the ring", Line(50, 12, 1000, 10), 50, 25, 2000, false, {}},
      {"slot outside the ring", Line(50, 12, 1000, 10), 288, 1, 2000, false, {}},
      {"drive not queried", Line(50, 12, 1000, 10), 50, 1, -1, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HourlyForecast f;
    f.SlotsPresent = -7;  // left alone when there is no forecast
    ASSERT_EQ(ForecastHourly(c.ring, c.current, c.hours, c.size, &f), c.valid);
    if (!c.valid) {
      EXPECT_EQ(f.SlotsPresent, -7);
      continue;
    }
    EXPECT_EQ(f.SlotsPresent, c.expected.SlotsPresent);
    EXPECT_EQ(f.GrowthPerHour, c.expected.GrowthPerHour);
    EXPECT_EQ(f.HasFullTime, c.expected.HasFullTime);
    EXPECT_EQ(f.SecondsUntilFull, c.expected.SecondsUntilFull);
    EXPECT_EQ(f.HoursUntilFull, c.expected.HoursUntilFull);
  }
}

TEST_F(HourlyForecastTest, TextsSayGrowthHoursAndTimeOrWhyThereIsNone) {
  const int64_t measured = 1492555082;  // 18/04/2017 22:38:02 in the fake clock's zone
  const struct {
    int32_t hours;
    HourlyForecast f;
    const char* text;
  } cases[] = {
      {6,
       {60, 52428800, true, 5 * 3600 + 1500, 5},
       "Drive 'C' on SRV1 grows 52,428,800 bytes an hour over the last 6 hours; full in about 5 "
       "hours, at 19/04/2017 04:03:00."},
      {1,
       {12, 1200, true, 3600 + 1318, 1},  // the time to the minute below, even at midnight
       "Drive 'C' on SRV1 grows 1,200 bytes an hour over the last hour; full in about 1 hour, at "
       "19/04/2017 00:00:00."},
      {3,
       {36, -1000, false, 0, 0},
       "Drive 'C' on SRV1 does not grow over the last 3 hours (-1,000 bytes an hour); no fill "
       "time."},
      {3,
       {36, 12, false, 0, 0},
       "Drive 'C' on SRV1 grows 12 bytes an hour over the last 3 hours; not full within 8,760 "
       "hours."},
  };
  for (const auto& c : cases) EXPECT_EQ(HourlyForecastText("C", c.hours, c.f, measured), c.text);
}

TEST_F(HourlyForecastTest, AlertRaisedOnceRepeatedHourlyAndClearedOnceUnqueriedChangesNothing) {
  settings().ForecastHours = 1;
  settings().AlertHours = 2;
  const std::vector<std::string> codes = {"60101", "30104", "50101"};
  // Used bytes grow 1,000 a pass on a drive of 40,000 bytes.
  int64_t used = 10000;
  int minute = 0;
  auto pass = [&](int hour, int64_t total = 40000) {
    SetDisk(total, used);
    PassAt(2017, 4, 18, hour, minute);
    used += 1000;
    minute = (minute + 5) % 60;
    return TakeLogged(codes);
  };
  for (int i = 0; i < 5; ++i) EXPECT_EQ(pass(10), std::vector<std::string>{}) << i;
  // Sixth figure at 10:25: 15,000 used, 25 passes of room, 2 h 5 min.
  EXPECT_EQ(pass(10), (std::vector<std::string>{
                          "60101: Drive 'C' on SRV1 grows 12,000 bytes an hour over the last "
                          "hour; full in about 2 hours, at 18/04/2017 12:30:00.",
                          "30104: Drive 'C' on SRV1 will be full in about 2 hours, at 18/04/2017 "
                          "12:30:00 (alert at 2 hours)."}));
  for (int i = 0; i < 6; ++i) {  // 10:30 to 10:55
    const std::vector<std::string> logged = pass(10);
    ASSERT_EQ(logged.size(), 1u) << i;
    EXPECT_EQ(logged[0].substr(0, 6), "60101:");
  }
  for (int i = 0; i < 5; ++i) EXPECT_EQ(pass(11).size(), 1u) << i;  // 11:00 to 11:20
  // An hour after the first line the alert is logged again.
  std::vector<std::string> logged = pass(11);  // 11:25
  ASSERT_EQ(logged.size(), 2u);
  EXPECT_EQ(logged[1].substr(0, 6), "30104:");

  // A drive that cannot be queried logs nothing and clears nothing.
  env_.disks["/"] = DiskSpace{-1, -1};
  PassAt(2017, 4, 18, 11, 30);
  minute = 35;
  EXPECT_EQ(TakeLogged(codes), std::vector<std::string>{});

  // The drive was enlarged: the alert no longer holds and says so once.
  logged = pass(11, 100000000);
  ASSERT_EQ(logged.size(), 2u);
  EXPECT_EQ(logged[1].rfind("50101: Drive 'C' on SRV1 is no longer forecast to be full within 2 "
                            "hours (full in about ",
                            0),
            0u)
      << logged[1];
  logged = pass(11, 100000000);
  EXPECT_EQ(logged.size(), 1u);
}

TEST_F(HourlyForecastTest, WithoutAlertHoursOnlyTheForecastIsLogged) {
  settings().ForecastHours = 1;
  for (int i = 0; i < 8; ++i) {
    SetDisk(20000, 19000 + i * 100);
    PassAt(2017, 4, 18, 9, i * 5);
  }
  const std::vector<std::string> logged = TakeLogged({"60101", "30104", "50101"});
  EXPECT_EQ(logged.size(), 3u);
  for (const std::string& line : logged) EXPECT_EQ(line.substr(0, 6), "60101:");
}

// The ring file holds the slots of the last six hours, but it was last
// written 26 hours ago: its figures are those of the day before and must not
// make a forecast. The passes' own figures do, from the sixth on.
TEST_F(HourlyForecastTest, RingFileADayOldMakesNoForecastUntilSixFreshFigures) {
  settings().ForecastHours = 6;
  settings().AlertHours = 24;
  constexpr int64_t kSize = 10000000000;
  std::string ring;
  for (int slot = 116; slot <= 187; ++slot)  // 09:40 to 15:35, shrinking
    ring +=
        std::to_string(slot) + "-" + std::to_string(9000000000 - int64_t{slot} * 10000000) + "\r\n";
  WriteProgramFile("C.log", ring);
  // 17/04/2017 13:38:02 UTC, 26 hours before the first pass.
  env_.file_modified_ms["C.log"] = (1492529882 - 26 * 3600) * int64_t{1000};
  const std::vector<std::string> codes = {"60101", "30104", "50101"};
  for (int i = 0; i < 5; ++i) {
    SetDisk(kSize, 5000000000 + i * 10000000);
    PassAt(2017, 4, 18, 15, 38 + 5 * i, 2);
    EXPECT_EQ(TakeLogged(codes), std::vector<std::string>{}) << i;
  }
  SetDisk(kSize, 5050000000);
  PassAt(2017, 4, 18, 16, 3, 2);
  const std::vector<std::string> logged = TakeLogged(codes);
  ASSERT_EQ(logged.size(), 1u);
  // 10,000,000 bytes a slot; 4,950,000,000 bytes of room are 495 slots.
  EXPECT_EQ(logged[0],
            "60101: Drive 'C' on SRV1 grows 120,000,000 bytes an hour over the last 6 hours; "
            "full in about 41 hours, at 20/04/2017 09:18:00.");
  EXPECT_EQ(drive().Outlook.Hourly.Last.SlotsPresent, 6);
}

// The service stopped at 13:40:30 and starts again at 15:38:02. The slots
// up to its last write hold that morning's figures; those after it, 13:45 to
// 15:35, still hold the day before's and are left out of the fit.
TEST_F(HourlyForecastTest, SlotsAfterTheRingFilesLastWriteAreLeftOut) {
  settings().ForecastHours = 6;
  std::string ring;
  for (int slot = 100; slot <= 164; ++slot)  // 08:20 to 13:40, 1,000 a slot
    ring += std::to_string(slot) + "-" + std::to_string(1000000 + (slot - 116) * 1000) + "\r\n";
  for (int slot = 165; slot <= 187; ++slot) ring += std::to_string(slot) + "-5000\r\n";
  WriteProgramFile("C.log", ring);
  env_.file_modified_ms["C.log"] = (1492529882 - 7052) * int64_t{1000};  // 13:40:30
  // The pass's figure at 15:40 lies on the same line; 120,000 bytes of room.
  SetDisk(1192000, 1072000);
  PassAt(2017, 4, 18, 15, 38, 2);
  EXPECT_EQ(TakeLogged({"60101"}),
            std::vector<std::string>{
                "60101: Drive 'C' on SRV1 grows 12,000 bytes an hour over the last 6 hours; full "
                "in about 10 hours, at 19/04/2017 01:38:00."});
  // 09:45 to 13:40 (the six hours end with 15:40), and the pass's own.
  EXPECT_EQ(drive().Outlook.Hourly.Last.SlotsPresent, 49);
}

// A day without passes (the clock set forward, or the service paused): the
// process's own figures are a day old, too few are fresh, and a raised
// alert stays raised without a forecast or a clearing line.
TEST_F(HourlyForecastTest, TooFewFreshFiguresKeepTheAlertAsItIs) {
  settings().ForecastHours = 1;
  settings().AlertHours = 2;
  const std::vector<std::string> codes = {"60101", "30104", "50101"};
  for (int i = 0; i < 6; ++i) {
    SetDisk(40000, 10000 + i * 1000);
    PassAt(2017, 4, 18, 10, 5 * i);
  }
  std::vector<std::string> logged = TakeLogged(codes);
  ASSERT_EQ(logged.size(), 2u);
  EXPECT_EQ(logged[1].substr(0, 6), "30104:");
  ASSERT_TRUE(drive().Outlook.Hourly.AlertActive);

  // A day later the drive has room again, but five passes make too few
  // figures to say so.
  for (int i = 0; i < 5; ++i) {
    SetDisk(100000000, 20000);
    PassAt(2017, 4, 19, 10, 30 + 5 * i);
    EXPECT_EQ(TakeLogged(codes), std::vector<std::string>{}) << i;
    EXPECT_TRUE(drive().Outlook.Hourly.AlertActive) << i;
    EXPECT_FALSE(drive().Outlook.Hourly.Valid) << i;
  }
  // The sixth fresh figure makes a forecast, which clears the alert.
  PassAt(2017, 4, 19, 10, 55);
  logged = TakeLogged(codes);
  ASSERT_EQ(logged.size(), 2u);
  EXPECT_EQ(logged[1].substr(0, 6), "50101:");
}

// One absurd figure in the ring, far above the drive's size, must not make
// the drive look full at once.
TEST_F(HourlyForecastTest, FigureAboveTheDrivesSizeIsLeftOut) {
  settings().ForecastHours = 1;
  settings().AlertHours = 24;
  std::string ring;
  for (int slot = 176; slot <= 187; ++slot)  // 14:40 to 15:35, 1,000 a slot
    ring += std::to_string(slot) + "-" + std::to_string(10000000 + (slot - 176) * 1000) + "\r\n";
  ring += "185-9,000,000,000,000,000,000\r\n";
  WriteProgramFile("C.log", ring);
  SetDisk(100000000, 10012000);
  PassAt(2017, 4, 18, 15, 38, 2);
  const std::vector<std::string> logged = TakeLogged({"60101", "30104"});
  ASSERT_EQ(logged.size(), 1u);
  // 89,988,000 bytes of room at 1,000 a slot.
  EXPECT_EQ(logged[0].rfind("60101: Drive 'C' on SRV1 grows 12,000 bytes an hour over the last "
                            "hour; full in about 7,499 hours, at ",
                            0),
            0u)
      << logged[0];
}

}  // namespace
}  // namespace kelvra
