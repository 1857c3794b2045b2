/*
 * Tests the history files: a day ring of 288 signed 64-bit slots loaded from and saved to
 * "index-value" lines, a daily-average table anchored at BaseDay, and a summary written to a
 * scratch file. DaySlots, DailyAvg and BaseDay are globals shared by every test, so the fixture
 * resets them around each test and most loops reset them again per case. Each case writes a
 * program file, calls a load, save or summary function, then compares the whole table built by
 * TableOf. Read and replace failures are forced through FaultInjectionEnv to check that
 * EInOutError is raised and that existing files stay unchanged.
 */
#include "monitor/history_store.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <limits>
#include <utility>
#include <vector>

#include "common/errors.h"
#include "tests/fault_injection_env.h"
#include "tests/test_support.h"

namespace kelvra {
namespace {

using testing_support::FaultInjectionEnv;
using testing_support::KelvraTest;

using Entries = std::vector<std::pair<int, int64_t>>;

// Builds a full 288-entry table in which unnamed indexes stay zero and a later pair with the same
// index overwrites an earlier one, so each expectation compares every slot.
std::array<int64_t, 288> TableOf(const Entries& entries) {
  std::array<int64_t, 288> table{};
  for (const auto& [index, value] : entries) table[static_cast<size_t>(index)] = value;
  return table;
}

class HistoryStoreTest : public KelvraTest {
 protected:
  // Resets before the test because earlier tests in the same process may have left values in the
  // shared tables.
  void SetUp() override {
    KelvraTest::SetUp();
    ResetHistoryForTesting();
  }
  void TearDown() override {
    ResetHistoryForTesting();
    KelvraTest::TearDown();
  }
};

TEST_F(HistoryStoreTest, DayRingLinesFillTheirEntries) {
  // Slot 200 is set to this value before each load and appears in no file, so the expectation
  // proves a load leaves unnamed slots as they were, including when no file exists.
  constexpr int64_t kUntouched = 99;
  struct Case {
    const char* file;  // nullptr: no file at all
    Entries expected;  // besides entry 200, which no case names
  };
  // As the cases show, values may carry comma grouping and a sign, a later line for the same index
  // wins, and LF-only endings are accepted. A key after "=" is divided by 5 (655 gives 131, 14
  // gives 2, 1439 gives 287). A non-numeric key lands in slot 0, and keys outside 0..287 are
  // ignored.
  const Case cases[] = {
      {nullptr, {}},
      {"", {}},
      {"12-1,234,567\r\n", {{12, 1234567}}},
      {"655=45,210,887,168\r\n", {{131, 45210887168}}},
      {"14=7", {{2, 7}}},
      {"7-0\r\n8--5\r\n", {{7, 0}, {8, -5}}},
      {"x-100\r\n", {{0, 100}}},
      {"3-10\r\n3-20\n4-+30\n", {{3, 20}, {4, 30}}},
      {"$11F-1\r\n1439=2\r\n", {{287, 2}}},
      {"288-5\r\n1440=6\r\n-3=7\r\n287-8\r\n", {{287, 8}}},
      {"5-9,223,372,036,854,775,807\r\n", {{5, std::numeric_limits<int64_t>::max()}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file ? c.file : "(no file)");
    ResetHistoryForTesting();
    DaySlots[200] = kUntouched;
    if (c.file) WriteProgramFile("ring.log", c.file);
    LoadDayRing("ring.log");
    Entries expected = c.expected;
    expected.push_back({200, kUntouched});
    EXPECT_EQ(DaySlots, TableOf(expected));
  }
}

TEST_F(HistoryStoreTest, DayRingValueThatIsNotADecimalStopsTheReading) {
  const char* const bad_lines[] = {
      "",
      "RunAsDaemon:No",
      "5-",
      "5-1.5",
      "5- 7",
      "5-7 ",
      "5-$1F",
      "5=abc",
      "5-1\r7",
      "5-99999999999999999999",
      "5-9,223,372,036,854,775,808",
  };
  // Each bad line sits between two good ones: slot 1 must be filled and slot 2 must not, which
  // shows that reading stops at the bad line and keeps what it had already read.
  for (const char* bad : bad_lines) {
    SCOPED_TRACE(bad);
    ResetHistoryForTesting();
    WriteProgramFile("ring.log", std::string("1-5\r\n") + bad + "\n2-6\r\n");
    EXPECT_THROW(LoadDayRing("ring.log"), EConvertError);
    EXPECT_EQ(DaySlots, TableOf({{1, 5}}));
  }
}

// A file that exists but cannot be read raises EInOutError instead of being treated like a missing
// file, which would leave the tables as they are.
TEST_F(HistoryStoreTest, HistoryFileThatCannotBeReadRaises) {
  FaultInjectionEnv env(&env_);
  env.FailReads(FaultInjectionEnv::kAlways, "ring.log");
  env.FailReads(FaultInjectionEnv::kAlways, "days.avg");
  SetEnvForTesting(&env);
  WriteProgramFile("ring.log", "1-5\r\n");
  WriteProgramFile("days.avg", "42840-5\r\n");
  EXPECT_THROW(LoadDayRing("ring.log"), EInOutError);
  EXPECT_THROW(LoadDailyAverages("days.avg"), EInOutError);
}

TEST_F(HistoryStoreTest, DayRingSavesFiguresGroupedWithCommasAndReadsBack) {
  // Setting the locale separator to "." checks that the saved figures are still grouped with
  // commas.
  env_.formats.ThousandSeparator = ".";  // the files keep commas whatever the locale
  DaySlots = TableOf({{0, 1},
                      {7, 0},
                      {8, -5},
                      {12, 1234567},
                      {131, 45210887168},
                      {287, std::numeric_limits<int64_t>::max()}});
  SaveDayRing("ring.log");
  // Only positive slots are written, so slot 7 (0) and slot 8 (-5) are missing from the file and
  // are not restored by the reload below.
  EXPECT_EQ(ReadProgramFile("ring.log"),
            "0-1\r\n12-1,234,567\r\n131-45,210,887,168\r\n"
            "287-9,223,372,036,854,775,807\r\n");

  ResetHistoryForTesting();
  LoadDayRing("ring.log");
  EXPECT_EQ(
      DaySlots,
      TableOf(
          {{0, 1}, {12, 1234567}, {131, 45210887168}, {287, std::numeric_limits<int64_t>::max()}}));

  // An empty ring still replaces the file with an empty one instead of leaving the old contents or
  // deleting it.
  ResetHistoryForTesting();
  SaveDayRing("ring.log");
  EXPECT_TRUE(ProgramFileExists("ring.log"));
  EXPECT_EQ(ReadProgramFile("ring.log"), "");
}

// Reading back the file a save just wrote must still take in every change
// made to the file or to the ring since that save.
TEST_F(HistoryStoreTest, ReloadAfterASaveTakesInEditsOfFileAndRing) {
  struct Case {
    const char* what;
    const char* file;   // nullptr: as saved; "": deleted
    Entries ring_edit;  // applied in memory after the save
    Entries expected;
  };
  // The load overwrites only the indexes the file names. In "ring edited", slot 1 goes back to the
  // saved 5, while slot 3 (4) and slot 9 (-3, never written because it is negative) keep their
  // in-memory values. A deleted file leaves the whole ring as edited.
  const Case cases[] = {
      {"untouched", nullptr, {}, {{1, 5}, {2, 6}, {9, -3}}},
      {"file edited", "1-7\r\n2-6\r\n", {}, {{1, 7}, {2, 6}, {9, -3}}},
      {"file grown", "1-5\r\n2-6\r\n9-4\r\n", {}, {{1, 5}, {2, 6}, {9, 4}}},
      {"ring edited", nullptr, {{1, 9}, {3, 4}}, {{1, 5}, {2, 6}, {3, 4}, {9, -3}}},
      {"file deleted", "", {{1, 9}}, {{1, 9}, {2, 6}, {9, -3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetHistoryForTesting();
    DaySlots = TableOf({{1, 5}, {2, 6}, {9, -3}});
    SaveDayRing("ring.log");
    for (const auto& [index, value] : c.ring_edit) DaySlots[static_cast<size_t>(index)] = value;
    if (c.file != nullptr && *c.file == '\0')
      std::remove(ProgramPath("ring.log").c_str());
    else if (c.file != nullptr)
      WriteProgramFile("ring.log", c.file);
    LoadDayRing("ring.log");
    EXPECT_EQ(DaySlots, TableOf(c.expected));
  }

  // A save followed by a load of a corrupted file must still parse that file and raise, not reuse
  // what the save just wrote.
  DaySlots = TableOf({{1, 5}});
  SaveDayRing("ring.log");
  WriteProgramFile("ring.log", "1-5\r\nRunAsDaemon:No\r\n");
  EXPECT_THROW(LoadDayRing("ring.log"), EConvertError);
}

TEST_F(HistoryStoreTest, SummaryCountsAndSumsFiguresIntoTheScratchFile) {
  struct Case {
    Entries ring;
    int32_t count;
    int64_t sum;
    const char* scratch;
  };
  // Only positive slots count: in the second case 100 and 300 give count 2 and sum 400, while -5
  // and 0 are skipped. The scratch file numbers the kept figures from 1 and ends with the sum,
  // ungrouped, even when the table is empty.
  const Case cases[] = {
      {{}, 0, 0, "gSettings.i64Avg=0\r\n"},
      {{{3, 100}, {4, -5}, {5, 0}, {10, 300}},
       2,
       400,
       "1=100\r\n2=300\r\ngSettings.i64Avg=400\r\n"},
      {{{0, 1234567}, {287, 2}}, 2, 1234569, "1=1234567\r\n2=2\r\ngSettings.i64Avg=1234569\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scratch);
    DaySlots = TableOf(c.ring);
    // Starting from -1 proves that both outputs are assigned even when nothing is counted.
    int32_t count = -1;
    int64_t sum = -1;
    SummariseDayRing(count, sum);
    EXPECT_EQ(count, c.count);
    EXPECT_EQ(sum, c.sum);
    EXPECT_EQ(ReadProgramFile("scrap.txt"), c.scratch);
  }
}

TEST_F(HistoryStoreTest, DailyAverageLinesFixBaseDayAndFillTheirDays) {
  struct Case {
    const char* file;  // nullptr: no file at all
    int32_t base_day;
    Entries expected;
  };
  // The first line fixes BaseDay. A day before it is ignored, and day 43127 (base + 287) fills the
  // last slot. A later day moves BaseDay to that day minus 287: 43128 gives 42841, which drops day
  // 42840, and 50000 gives 49713, which leaves only itself. A missing or empty file clears the
  // table and returns 0.
  const Case cases[] = {
      {nullptr, 0, {}},
      {"", 0, {}},
      {"42840-10\r\n42843-20\r\n", 42840, {{0, 10}, {3, 20}}},
      {"42,840-1,000\r\n42840-2,000\n", 42840, {{0, 2000}}},
      {"42840-10\r\n42839-5\r\n", 42840, {{0, 10}}},
      {"42840-10\r\n43127-7\r\n", 42840, {{0, 10}, {287, 7}}},
      // A day past the table moves BaseDay on and drops the oldest days.
      {"42840-10\r\n42841-11\r\n43128-7\r\n", 42841, {{0, 11}, {287, 7}}},
      {"42840-10\r\n50000-7\r\n", 49713, {{287, 7}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file ? c.file : "(no file)");
    // Stale values put in before each load must be cleared by it, since every expectation lists
    // the full table.
    DailyAvg[5] = 1;  // a table left from an earlier pass is cleared
    BaseDay = 7;
    if (c.file)
      WriteProgramFile("days.avg", c.file);
    else
      std::remove(ProgramPath("days.avg").c_str());
    EXPECT_EQ(LoadDailyAverages("days.avg"), c.base_day);
    EXPECT_EQ(BaseDay, c.base_day);
    EXPECT_EQ(DailyAvg, TableOf(c.expected));
  }

  WriteProgramFile("days.avg", "42840-10\r\n42841-\r\n");
  EXPECT_THROW(LoadDailyAverages("days.avg"), EConvertError);
}

TEST_F(HistoryStoreTest, RecordedAverageReplacesTheDayAndSavesInDayOrder) {
  struct Case {
    int32_t base_day;
    Entries before;
    int32_t today;
    int32_t base_day_after;
    Entries after;
  };
  // With BaseDay 0 the first recorded day becomes the base. A day before the base is ignored, and
  // a day past slot 287 shifts the table as the loader does (43128 moves the base from 42840 to
  // 42841).
  const Case cases[] = {
      {0, {}, 42843, 42843, {{0, 20}}},
      {42840, {{0, 10}, {3, 5}}, 42843, 42840, {{0, 10}, {3, 20}}},
      {42840, {{0, 10}}, 42839, 42840, {{0, 10}}},
      {42840, {{0, 10}, {1, 11}}, 43128, 42841, {{0, 11}, {287, 20}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.today);
    BaseDay = c.base_day;
    DailyAvg = TableOf(c.before);
    RecordDailyAverage(c.today, 20);
    EXPECT_EQ(BaseDay, c.base_day_after);
    EXPECT_EQ(DailyAvg, TableOf(c.after));
  }

  BaseDay = 42840;
  DailyAvg = TableOf({{0, 10}, {1, -4}, {3, 45210887168}});
  SaveDailyAverages("days.avg");
  // The saved lines are BaseDay plus the slot index, the slot at -4 is left out because only
  // positive values are written, and only the value is grouped with commas.
  EXPECT_EQ(ReadProgramFile("days.avg"), "42840-10\r\n42843-45,210,887,168\r\n");
  ResetHistoryForTesting();
  EXPECT_EQ(LoadDailyAverages("days.avg"), 42840);
  EXPECT_EQ(DailyAvg, TableOf({{0, 10}, {3, 45210887168}}));
}

TEST_F(HistoryStoreTest, FailedSaveRaisesAndLeavesTheOldFileWhole) {
  FaultInjectionEnv env(&env_);
  // Every replace of the three files fails, so each save must raise and none of them may truncate
  // or partly overwrite the existing copy.
  for (const char* name : {"ring.log", "days.avg", "scrap.txt"})
    env.FailReplaces(FaultInjectionEnv::kAlways, name);
  SetEnvForTesting(&env);
  const char kOld[] = "1-100\r\n2-200\r\n";
  WriteProgramFile("ring.log", kOld);
  WriteProgramFile("days.avg", kOld);
  WriteProgramFile("scrap.txt", kOld);
  DaySlots = TableOf({{1, 5}});
  BaseDay = 42840;
  DailyAvg = TableOf({{0, 5}});
  int32_t count = 0;
  int64_t sum = 0;

  EXPECT_THROW(SaveDayRing("ring.log"), EInOutError);
  EXPECT_THROW(SaveDailyAverages("days.avg"), EInOutError);
  EXPECT_THROW(SummariseDayRing(count, sum), EInOutError);
  for (const char* name : {"ring.log", "days.avg", "scrap.txt"})
    EXPECT_EQ(ReadProgramFile(name), kOld) << name;
}

}  // namespace
}  // namespace kelvra
