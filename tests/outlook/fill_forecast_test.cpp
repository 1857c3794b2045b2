/*
 * Tests ForecastFill's straight-line fit over the table of daily averages, and the forecast and
 * alert lines a pass logs from it. The table is indexed by day minus a base day. The fit uses the
 * days of the window ending today whose values are positive and not above the drive's size, and it
 * needs at least three of them; on failure it leaves its result untouched. The slope is rounded
 * half to even, and the days until full are rounded down from where the line stands today. The
 * pass tests seed C.avg through the OutlookTest fixture so that each pass's figure for today falls
 * on the same line.
 */
#include "outlook/fill_forecast.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "settings/settings.h"
#include "tests/fixtures/outlook_test_support.h"

namespace kelvra {
namespace {

using testing_support::OutlookTest;

// FullDay is reported in this same day numbering.
constexpr int64_t kToday = 42843;  // 18 April 2017
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

struct DayValue {
  int64_t day_offset;  // from today
  int64_t value;
};

// In the gaps case only days -6, -3 and 0 fall within the seven-day window. The line stands at
// 1,000 today, so 250 bytes at 100 a day is 2.5 days, rounded down to 2. In the case of averages
// above the size, 1,301 and the huge value are left out, leaving 600, 700 and 900 on days -3, -2
// and 0: a slope of 100, 400 bytes to go, and 4 days.
TEST(FillForecast, FitsTheLineThroughTheWindowExactly) {
  // A base 100 days before today puts offset 0 at index 100, so every offset used here lands
  // inside the table.
  const int32_t base = static_cast<int32_t>(kToday - 100);
  const struct {
    const char* what;
    std::vector<DayValue> days;
    int32_t window;
    int64_t size;
    bool fitted;
    int32_t present;
    int64_t growth;
    bool has_date;
    int64_t days_until_full;
  } cases[] = {
      {"100 a day, 300 to go",
       {{-4, 600}, {-3, 700}, {-2, 800}, {-1, 900}, {0, 1000}},
       14,
       1300,
       true,
       5,
       100,
       true,
       3},
      {"gaps: three days left of seven",
       {{-6, 400}, {-3, 700}, {0, 1000}},
       7,
       1250,
       true,
       3,
       100,
       true,
       2},
      {"today missing: the line still reaches today",
       {{-5, 500}, {-3, 700}, {-2, 800}},
       7,
       1300,
       true,
       3,
       100,
       true,
       3},
      {"flat", {{-2, 500}, {-1, 500}, {0, 500}}, 3, 1000, true, 3, 0, false, 0},
      {"shrinking", {{-2, 900}, {-1, 800}, {0, 700}}, 3, 1000, true, 3, -100, false, 0},
      // Slope 2.5 goes to 2 (halves to even); at today the line stands at
      // 15.5, so (40 - 15.5) / 2.5 = 9.8 days, rounded down.
      {"noisy", {{-2, 10}, {-1, 14}, {0, 15}}, 3, 40, true, 3, 2, true, 9},
      {"half a byte a day is no growth",
       {{-2, 10}, {0, 11}, {-1, 10}},
       3,
       40,
       true,
       3,
       0,
       false,
       0},
      // 75 a day; the line stands at 958.33 today, beyond the size.
      {"line already beyond the size",
       {{-2, 800}, {-1, 900}, {0, 950}},
       3,
       950,
       true,
       3,
       75,
       true,
       0},
      // No measurement of the drive gives an average above its size.
      {"averages above the size are no days",
       {{-3, 600}, {-2, 700}, {-1, 9000000000000000000}, {0, 900}, {-4, 1301}},
       14,
       1300,
       true,
       3,
       100,
       true,
       4},
      {"too few days once those above the size are left out",
       {{-2, 800}, {-1, 900}, {0, 1000}},
       3,
       950,
       false,
       0,
       0,
       false,
       0},
      {"full further out than the horizon",
       {{-2, 1}, {-1, 2}, {0, 3}},
       3,
       kMax,
       true,
       3,
       1,
       false,
       0},
      {"days after today and before the window are ignored",
       {{-9, 5}, {-3, 9000}, {-2, 100}, {-1, 200}, {0, 300}, {1, 1}, {50, 7}},
       3,
       1000,
       true,
       3,
       100,
       true,
       7},
      {"huge values",
       {{-2, kMax - 3000}, {-1, kMax - 2000}, {0, kMax - 1000}},
       3,
       kMax,
       true,
       3,
       1000,
       true,
       1},
      {"huge jump", {{-2, 1}, {-1, kMax}, {0, 1}}, 3, kMax, true, 3, 0, false, 0},
      {"single day", {{0, 1000}}, 14, 2000, false, 0, 0, false, 0},
      {"two days", {{-1, 900}, {0, 1000}}, 14, 2000, false, 0, 0, false, 0},
      {"window below three days",
       {{-2, 800}, {-1, 900}, {0, 1000}},
       2,
       2000,
       false,
       0,
       0,
       false,
       0},
      {"unknown size", {{-2, 800}, {-1, 900}, {0, 1000}}, 3, -1, false, 0, 0, false, 0},
      {"zero and negative entries are no days",
       {{-2, 0}, {-1, -5}, {0, 1000}, {-3, 7}},
       14,
       2000,
       false,
       0,
       0,
       false,
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::array<int64_t, kDailyAvgCount> table{};
    for (const DayValue& d : c.days) {
      // An offset outside the table stops the case instead of writing out of range.
      const int64_t index = kToday + d.day_offset - base;
      ASSERT_TRUE(index >= 0 && index < kDailyAvgCount);
      table[static_cast<size_t>(index)] = d.value;
    }
    FillForecast f;
    // When the fit fails, -1 must survive, which proves the result was not written.
    f.DaysPresent = -1;  // shows an untouched result
    ASSERT_EQ(ForecastFill(table, base, kToday, c.window, c.size, &f), c.fitted);
    if (!c.fitted) {
      EXPECT_EQ(f.DaysPresent, -1);
      continue;
    }
    EXPECT_EQ(f.DaysPresent, c.present);
    EXPECT_EQ(f.GrowthPerDay, c.growth);
    EXPECT_EQ(f.HasFillDate, c.has_date);
    if (c.has_date) {
      EXPECT_EQ(f.DaysUntilFull, c.days_until_full);
      // FullDay is today plus DaysUntilFull.
      EXPECT_EQ(f.FullDay, kToday + c.days_until_full);
    }
  }
}

// Index i holds kMax - (287 - i) x 2^40, so index 287, today, holds kMax itself. Summing 288 such
// values directly would overflow int64, so an exact slope of 2^40 and zero days to full show that
// the fit keeps its arithmetic in range.
TEST(FillForecast, FullTableOfHugeValuesStaysExact) {
  // 288 days, the largest values the table holds, growing by 2^40 a day.
  constexpr int64_t kStep = int64_t{1} << 40;
  std::array<int64_t, kDailyAvgCount> table{};
  for (int32_t i = 0; i < kDailyAvgCount; ++i)
    table[static_cast<size_t>(i)] = kMax - (287 - i) * kStep;
  FillForecast f;
  // With base 1000 and today 1287, the 288-day window covers every slot in the table.
  ASSERT_TRUE(ForecastFill(table, 1000, 1287, 288, kMax, &f));
  EXPECT_EQ(f.DaysPresent, 288);
  EXPECT_EQ(f.GrowthPerDay, kStep);
  EXPECT_TRUE(f.HasFillDate);
  EXPECT_EQ(f.DaysUntilFull, 0);
}

class FillForecastPassTest : public OutlookTest {
 protected:
  // Daily averages growing by kGrowth a day up to yesterday, so that the
  // pass's own figure for today lies on the same line.
  static constexpr int64_t kGrowth = 1234567890;
  static constexpr int64_t kFirst = 10000000000;  // on 5 April 2017, day 42830
  static int64_t OnTheLine(int64_t day) { return kFirst + (day - 42830) * kGrowth; }

  void SetUp() override {
    OutlookTest::SetUp();
    std::string avg;
    // The file covers days 42830 to 42842 and leaves out today, which the pass itself adds.
    for (int64_t day = 42830; day < kToday; ++day)
      avg += std::to_string(day) + "-" + std::to_string(OnTheLine(day)) + "\r\n";
    WriteProgramFile("C.avg", avg);
    settings().ForecastDays = 14;
  }
};

TEST_F(FillForecastPassTest, FirstPassOfEachDayLogsTheGrowthAndTheFillDate) {
  settings().AlertDays = 30;
  // A size 23 growths above today's point gives 23 days to full. That is under AlertDays 30, so
  // the alert line follows the forecast.
  const int64_t size = OnTheLine(kToday) + 23 * kGrowth;
  const std::vector<std::string> codes = {"60100", "30101"};

  SetDisk(size, OnTheLine(kToday));
  PassAt(2017, 4, 18, 15, 38, 2);
  EXPECT_EQ(TakeLogged(codes),
            (std::vector<std::string>{
                "60100: Drive 'C' on SRV1 grows 1,234,567,890 bytes a day over the last 14 days; "
                "full in about 23 days, on 11/05/2017.",
                "30101: Drive 'C' on SRV1 will be full in about 23 days, on 11/05/2017 (alert at "
                "30 days)."}));

  // Later passes of the day fill the same five-minute slot, so that the
  // next day's pass replaces the ring's only figure.
  PassAt(2017, 4, 18, 15, 39, 0);
  PassAt(2017, 4, 18, 15, 40, 0);
  EXPECT_EQ(TakeLogged(codes), std::vector<std::string>{});

  // A day later the line stands one growth higher while the size stays the same, so it is 22 days
  // to the same full day. With AlertDays lowered to 21, 22 days raises no alert, and only the
  // forecast is logged.
  SetDisk(size, OnTheLine(kToday + 1));
  settings().AlertDays = 21;
  PassAt(2017, 4, 19, 15, 38, 2);
  EXPECT_EQ(TakeLogged(codes),
            (std::vector<std::string>{
                "60100: Drive 'C' on SRV1 grows 1,234,567,890 bytes a day over the last 14 days; "
                "full in about 22 days, on 11/05/2017."}));
}

TEST_F(FillForecastPassTest, NoGrowthGivesNoDateAndNoAlert) {
  settings().AlertDays = 3650;
  // The averages are written with thousands separators. Today's 3,000 continues the fall of 1,000
  // a day, so growth is negative and there is no date, and no alert even at 3,650 days.
  WriteProgramFile("C.avg", "42841-5,000\r\n42842-4,000\r\n");
  SetDisk(10000, 3000);
  PassAt(2017, 4, 18, 15, 38, 2);
  EXPECT_EQ(TakeLogged({"60100", "30101"}),
            std::vector<std::string>{"60100: Drive 'C' on SRV1 does not grow over the last 14 "
                                     "days (-1,000 bytes a day); no fill date."});
}

TEST_F(FillForecastPassTest, WaitsForAPassThatRecordsTodaysAverage) {
  const int64_t size = OnTheLine(kToday) + 5 * kGrowth;
  // A query that returns no figure records no average for today, so no forecast is made. The next
  // pass does log, although it is not the day's first.
  env_.disks["/"] = DiskSpace{-1, -1};  // no figure, so no average today
  PassAt(2017, 4, 18, 15, 38, 2);
  EXPECT_EQ(TakeLogged({"60100"}), std::vector<std::string>{});
  SetDisk(size, OnTheLine(kToday));
  PassAt(2017, 4, 18, 15, 43, 2);
  EXPECT_EQ(TakeLogged({"60100"}).size(), 1u);
}

TEST_F(FillForecastPassTest, TooFewDaysLogNothing) {
  // One stored day plus today's average makes two days, which is below the three the fit needs.
  WriteProgramFile("C.avg", "42842-4,000\r\n");
  SetDisk(10000, 5000);
  PassAt(2017, 4, 18, 15, 38, 2);
  EXPECT_EQ(TakeLogged({"60100", "30101"}), std::vector<std::string>{});
}

}  // namespace
}  // namespace kelvra
