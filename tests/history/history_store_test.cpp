#include "history/history_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <limits>
#include <utility>
#include <vector>

#include "common/errors.h"
#include "tests/fixtures/fault_injection_env.h"
#include "tests/fixtures/test_support.h"

namespace kelvra {
namespace {

using testing_support::FaultInjectionEnv;
using testing_support::KelvraTest;
using testing_support::ReadFileText;
using testing_support::ScopedTempDir;

using Entries = std::vector<std::pair<int, int64_t>>;

std::array<int64_t, 288> TableOf(const Entries& entries) {
  std::array<int64_t, 288> table{};
  for (const auto& [index, value] : entries) table[static_cast<size_t>(index)] = value;
  return table;
}

class HistoryStoreTest : public KelvraTest {
 protected:
  // Starts over with an empty history that remembers no file.
  void FreshHistory() { history = UsageHistory(); }

  UsageHistory history;
};

TEST_F(HistoryStoreTest, DayRingLinesFillTheirEntries) {
  constexpr int64_t kUntouched = 99;
  struct Case {
    const char* file;  // nullptr: no file at all
    Entries expected;  // besides entry 200, which no case names
  };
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
    FreshHistory();
    history.DaySlots[200] = kUntouched;
    if (c.file) WriteProgramFile("ring.log", c.file);
    LoadDayRing(history, "ring.log");
    Entries expected = c.expected;
    expected.push_back({200, kUntouched});
    EXPECT_EQ(history.DaySlots, TableOf(expected));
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
  for (const char* bad : bad_lines) {
    SCOPED_TRACE(bad);
    FreshHistory();
    WriteProgramFile("ring.log", std::string("1-5\r\n") + bad + "\n2-6\r\n");
    EXPECT_THROW(LoadDayRing(history, "ring.log"), EConvertError);
    EXPECT_EQ(history.DaySlots, TableOf({{1, 5}}));
  }
}

TEST_F(HistoryStoreTest, HistoryFileThatCannotBeReadRaises) {
  FaultInjectionEnv env(&env_);
  env.FailReads(FaultInjectionEnv::kAlways, "ring.log");
  env.FailReads(FaultInjectionEnv::kAlways, "days.avg");
  SetEnvForTesting(&env);
  WriteProgramFile("ring.log", "1-5\r\n");
  WriteProgramFile("days.avg", "42840-5\r\n");
  EXPECT_THROW(LoadDayRing(history, "ring.log"), EInOutError);
  EXPECT_THROW(LoadDailyAverages(history, "days.avg"), EInOutError);
}

TEST_F(HistoryStoreTest, DayRingSavesFiguresGroupedWithCommasAndReadsBack) {
  env_.formats.ThousandSeparator = ".";  // the files keep commas whatever the locale
  history.DaySlots = TableOf({{0, 1},
                              {7, 0},
                              {8, -5},
                              {12, 1234567},
                              {131, 45210887168},
                              {287, std::numeric_limits<int64_t>::max()}});
  SaveDayRing(history, "ring.log");
  EXPECT_EQ(ReadProgramFile("ring.log"),
            "0-1\r\n12-1,234,567\r\n131-45,210,887,168\r\n"
            "287-9,223,372,036,854,775,807\r\n");
  // A figure that changed is spelt anew, in both files that show it.
  history.DaySlots[12] = 999;
  history.DaySlots[131] = 45210887169;
  SaveDayRing(history, "ring.log");
  EXPECT_EQ(ReadProgramFile("ring.log"),
            "0-1\r\n12-999\r\n131-45,210,887,169\r\n"
            "287-9,223,372,036,854,775,807\r\n");
  int32_t count = 0;
  int64_t sum = 0;
  history.DaySlots[287] = 1000;
  SummariseDayRing(history, kScratchFileName, count, sum);
  EXPECT_EQ(ReadProgramFile("scrap.txt"),
            "1=1\r\n2=999\r\n3=45210887169\r\n4=1000\r\ngSettings.i64Avg=45210889169\r\n");
  history.DaySlots = TableOf(
      {{0, 1}, {12, 1234567}, {131, 45210887168}, {287, std::numeric_limits<int64_t>::max()}});
  SaveDayRing(history, "ring.log");

  FreshHistory();
  LoadDayRing(history, "ring.log");
  EXPECT_EQ(
      history.DaySlots,
      TableOf(
          {{0, 1}, {12, 1234567}, {131, 45210887168}, {287, std::numeric_limits<int64_t>::max()}}));

  FreshHistory();
  SaveDayRing(history, "ring.log");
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
  const Case cases[] = {
      {"untouched", nullptr, {}, {{1, 5}, {2, 6}, {9, -3}}},
      {"file edited", "1-7\r\n2-6\r\n", {}, {{1, 7}, {2, 6}, {9, -3}}},
      {"file grown", "1-5\r\n2-6\r\n9-4\r\n", {}, {{1, 5}, {2, 6}, {9, 4}}},
      {"ring edited", nullptr, {{1, 9}, {3, 4}}, {{1, 5}, {2, 6}, {3, 4}, {9, -3}}},
      {"file deleted", "", {{1, 9}}, {{1, 9}, {2, 6}, {9, -3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FreshHistory();
    history.DaySlots = TableOf({{1, 5}, {2, 6}, {9, -3}});
    SaveDayRing(history, "ring.log");
    for (const auto& [index, value] : c.ring_edit)
      history.DaySlots[static_cast<size_t>(index)] = value;
    if (c.file != nullptr && *c.file == '\0')
      std::remove(ProgramPath("ring.log").c_str());
    else if (c.file != nullptr)
      WriteProgramFile("ring.log", c.file);
    LoadDayRing(history, "ring.log");
    EXPECT_EQ(history.DaySlots, TableOf(c.expected));
  }

  history.DaySlots = TableOf({{1, 5}});
  SaveDayRing(history, "ring.log");
  WriteProgramFile("ring.log", "1-5\r\nRunAsDaemon:No\r\n");
  EXPECT_THROW(LoadDayRing(history, "ring.log"), EConvertError);
}

TEST_F(HistoryStoreTest, SummaryCountsAndSumsFiguresIntoTheScratchFile) {
  struct Case {
    Entries ring;
    int32_t count;
    int64_t sum;
    const char* scratch;
  };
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
    history.DaySlots = TableOf(c.ring);
    int32_t count = -1;
    int64_t sum = -1;
    SummariseDayRing(history, kScratchFileName, count, sum);
    EXPECT_EQ(count, c.count);
    EXPECT_EQ(sum, c.sum);
    EXPECT_EQ(ReadProgramFile("scrap.txt"), c.scratch);
  }
}

// Each case loads a file and saves it back untouched: lines outside the
// table come back byte for byte, those of earlier days first, each group in
// ascending day order.
TEST_F(HistoryStoreTest, DailyAverageLinesFixBaseDayAndFillTheirDays) {
  struct Case {
    const char* file;  // nullptr: no file at all
    int32_t base_day;
    Entries expected;
    const char* saved;
  };
  const Case cases[] = {
      {nullptr, 0, {}, ""},
      {"", 0, {}, ""},
      {"42840-10\r\n42843-20\r\n", 42840, {{0, 10}, {3, 20}}, "42840-10\r\n42843-20\r\n"},
      {"42,840-1,000\r\n42840-2,000\n", 42840, {{0, 2000}}, "42840-2,000\r\n"},
      {"42840-10\r\n42839-5\r\n", 42840, {{0, 10}}, "42839-5\r\n42840-10\r\n"},
      {"42840-10\r\n43127-7\r\n", 42840, {{0, 10}, {287, 7}}, "42840-10\r\n43127-7\r\n"},
      // Days past the table are kept, whatever their distance.
      {"42840-10\r\n42841-11\r\n43128-7\r\n",
       42840,
       {{0, 10}, {1, 11}},
       "42840-10\r\n42841-11\r\n43128-7\r\n"},
      {"42840-10\r\n428430-0,07\r\n50000-0\r\n",
       42840,
       {{0, 10}},
       "42840-10\r\n50000-0\r\n428430-0,07\r\n"},  // in day order
      // Day 0 fixes nothing and fills nothing.
      {"x-6\r\n0-7\n42840-10\r\n", 42840, {{0, 10}}, "x-6\r\n0-7\r\n42840-10\r\n"},
      {"x-6\r\n", 0, {}, "x-6\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file ? c.file : "(no file)");
    history.DailyAvg[5] = 1;  // a table left from an earlier pass is cleared
    history.BaseDay = 7;
    if (c.file)
      WriteProgramFile("days.avg", c.file);
    else
      std::remove(ProgramPath("days.avg").c_str());
    EXPECT_EQ(LoadDailyAverages(history, "days.avg"), c.base_day);
    EXPECT_EQ(history.BaseDay, c.base_day);
    EXPECT_EQ(history.DailyAvg, TableOf(c.expected));
    SaveDailyAverages(history, "days.avg");
    EXPECT_EQ(ReadProgramFile("days.avg"), c.saved);
  }

  WriteProgramFile("days.avg", "42840-10\r\n42841-\r\n");
  EXPECT_THROW(LoadDailyAverages(history, "days.avg"), EConvertError);
}

TEST_F(HistoryStoreTest, RecordedAverageReplacesTheDayAndKeepsEveryOtherDay) {
  struct Case {
    const char* what;
    const char* file;
    int32_t today;
    int32_t base_day_after;
    Entries after;
    const char* saved;
  };
  const Case cases[] = {
      {"first record", "", 42843, 42843, {{0, 20}}, "42843-20\r\n"},
      {"replaces the day",
       "42840-10\r\n42843-5\r\n",
       42843,
       42840,
       {{0, 10}, {3, 20}},
       "42840-10\r\n42843-20\r\n"},
      {"day before the first",
       "42840-10\r\n",
       42839,
       42552,
       {{287, 20}},
       "42839-20\r\n42840-10\r\n"},
      {"first day 288 days back",
       "42840-10\r\n42841-11\r\n",
       43128,
       42841,
       {{0, 11}, {287, 20}},
       "42840-10\r\n42841-11\r\n43128-20\r\n"},
      {"a line far ahead",
       "42840-10\r\n428430-7\r\n",
       42843,
       42840,
       {{0, 10}, {3, 20}},
       "42840-10\r\n42843-20\r\n428430-7\r\n"},
      {"a first line far ahead",
       "428430-7\r\n",
       42843,
       42556,
       {{287, 20}},
       "42843-20\r\n428430-7\r\n"},
      {"back to early days", "300-1\r\n", 100, 1, {{99, 20}}, "100-20\r\n300-1\r\n"},
      {"day 0", "42840-10\r\n", 0, 42840, {{0, 10}}, "42840-10\r\n"},
      {"before day 0", "", -5, 0, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FreshHistory();
    WriteProgramFile("days.avg", c.file);
    LoadDailyAverages(history, "days.avg");
    RecordDailyAverage(history, c.today, 20);
    EXPECT_EQ(history.BaseDay, c.base_day_after);
    EXPECT_EQ(history.DailyAvg, TableOf(c.after));
    SaveDailyAverages(history, "days.avg");
    EXPECT_EQ(ReadProgramFile("days.avg"), c.saved);
  }

  FreshHistory();
  history.BaseDay = 42840;
  history.DailyAvg = TableOf({{0, 10}, {1, -4}, {3, 45210887168}});
  SaveDailyAverages(history, "days.avg");
  EXPECT_EQ(ReadProgramFile("days.avg"), "42840-10\r\n42843-45,210,887,168\r\n");
  FreshHistory();
  EXPECT_EQ(LoadDailyAverages(history, "days.avg"), 42840);
  EXPECT_EQ(history.DailyAvg, TableOf({{0, 10}, {3, 45210887168}}));
}

// Lines without a figure (0 or below) inside the table's days stay in the
// file like every other line; only a figure that a later figure of its day
// replaces goes. A file saved again unchanged keeps its bytes.
TEST_F(HistoryStoreTest, DailyAverageLinesWithoutAFigureAreCarriedThrough) {
  struct Case {
    const char* what;
    const char* file;
    int32_t today;  // 0: nothing recorded
    Entries after;
    const char* saved;
  };
  const Case cases[] = {
      {"kept in place",
       "42840-10\r\n42841-0\r\n42842--5\r\n42843-20\r\n",
       0,
       {{0, 10}, {2, -5}, {3, 20}},
       "42840-10\r\n42841-0\r\n42842--5\r\n42843-20\r\n"},
      {"a figure after them wins",
       "42840-10\r\n42841-0\r\n",
       42841,
       {{0, 10}, {1, 20}},
       "42840-10\r\n42841-0\r\n42841-20\r\n"},
      {"a figure before them stays", "42840-5\r\n42840-0\r\n", 0, {}, "42840-5\r\n42840-0\r\n"},
      {"a replaced figure goes",
       "42840-5\r\n42840-0\r\n42840-7\r\n",
       0,
       {{0, 7}},
       "42840-0\r\n42840-7\r\n"},
      {"the table moves on",
       "42840-0\r\n42841-10\r\n42842-0,000\r\n",
       43200,
       {{287, 20}},
       "42840-0\r\n42841-10\r\n42842-0,000\r\n43200-20\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FreshHistory();
    WriteProgramFile("days.avg", c.file);
    LoadDailyAverages(history, "days.avg");
    if (c.today != 0) RecordDailyAverage(history, c.today, 20);
    EXPECT_EQ(history.DailyAvg, TableOf(c.after));
    SaveDailyAverages(history, "days.avg");
    EXPECT_EQ(ReadProgramFile("days.avg"), c.saved);
    // Read again, the shortcut and a parse agree, and a save keeps the bytes.
    LoadDailyAverages(history, "days.avg");
    const auto table = history.DailyAvg;
    FreshHistory();
    LoadDailyAverages(history, "days.avg");
    EXPECT_EQ(history.DailyAvg, table);
    SaveDailyAverages(history, "days.avg");
    EXPECT_EQ(ReadProgramFile("days.avg"), c.saved);
  }
}

// Passes as the check pass makes them (load, record today, save) while the
// clock runs normally, jumps ten years ahead and back, and runs on for more
// than the table's 288 days: every day recorded stays in the file, in order.
TEST_F(HistoryStoreTest, DailyAveragesSurviveAClockYearsAheadAndBack) {
  struct Pass {
    int32_t today;
    const char* file_after;
  };
  const Pass passes[] = {
      {42840, "42840-1\r\n"},
      {42841, "42840-1\r\n42841-2\r\n"},
      {46493, "42840-1\r\n42841-2\r\n46493-3\r\n"},
      {42842, "42840-1\r\n42841-2\r\n42842-4\r\n46493-3\r\n"},
      {42842, "42840-1\r\n42841-2\r\n42842-5\r\n46493-3\r\n"},
      {43200, "42840-1\r\n42841-2\r\n42842-5\r\n43200-6\r\n46493-3\r\n"},
      {43201, "42840-1\r\n42841-2\r\n42842-5\r\n43200-6\r\n43201-7\r\n46493-3\r\n"},
  };
  int64_t average = 0;
  for (const Pass& pass : passes) {
    SCOPED_TRACE(pass.today);
    LoadDailyAverages(history, "days.avg");
    RecordDailyAverage(history, pass.today, ++average);
    SaveDailyAverages(history, "days.avg");
    EXPECT_EQ(ReadProgramFile("days.avg"), pass.file_after);
  }
  // Once the first day lies more than 288 days back, the table holds the
  // 288 days that end today.
  EXPECT_EQ(history.BaseDay, 43201 - 287);
  EXPECT_EQ(history.DailyAvg, TableOf({{286, 6}, {287, 7}}));
}

// A load of the bytes the last save wrote takes a shortcut; it must give
// what a fresh parse of the same file gives, and so must a load of a file
// changed since.
TEST_F(HistoryStoreTest, ReloadOfTheSavedAverageFileGivesWhatAParseGives) {
  struct Case {
    const char* what;
    const char* edit;  // nullptr: the file as saved
  };
  const Case cases[] = {
      {"as saved", nullptr},
      {"a day edited", "42000-1\r\n42840-9\r\n42841-11\r\n43128-20\r\n99999-7\r\n"},
      {"a line added", "42000-1\r\n42840-10\r\n42841-11\r\n43128-20\r\n43129-8\r\n99999-7\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FreshHistory();
    WriteProgramFile("days.avg", "42000-1\r\n42840-10\r\n42841-11\r\n99999-7\r\n");
    LoadDailyAverages(history, "days.avg");
    RecordDailyAverage(history, 43128, 20);
    SaveDailyAverages(history, "days.avg");
    if (c.edit) WriteProgramFile("days.avg", c.edit);

    const int32_t base_day = LoadDailyAverages(history, "days.avg");
    const auto table = history.DailyAvg;
    RecordDailyAverage(history, 43129, 30);
    SaveDailyAverages(history, "after.avg");

    FreshHistory();  // forgets the last save
    EXPECT_EQ(LoadDailyAverages(history, "days.avg"), base_day);
    EXPECT_EQ(history.DailyAvg, table);
    RecordDailyAverage(history, 43129, 30);
    SaveDailyAverages(history, "fresh.avg");
    EXPECT_EQ(ReadProgramFile("after.avg"), ReadProgramFile("fresh.avg"));
  }
}

// Whatever a history file holds, the error quotes at most a short excerpt
// of it, free of control characters, and a file far larger than any history
// is refused before it is read whole. Whatever stands in a history file's
// place that is not a regular file is refused without being read: the error
// names the file and what stands there, and nothing of a link's target.
TEST_F(HistoryStoreTest, HistoryFilesThatAreNoHistoryRaiseShortCleanMessages) {
  const std::string secret =
      "root:$6$Zq0sEcReTsAlT$a1b2c3d4e5f6g7h8i9j0k1l2m3n4o5p6q7r8s9t0u1v2w3x4y5z6:19000:0:99999:7::"
      ":";
  ScopedTempDir outside;
  const std::string secret_path = outside.path() + "/shadow";
  {
    FILE* f = std::fopen(secret_path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs((secret + "\n").c_str(), f);
    std::fclose(f);
  }
  enum class Kind { kFile, kLinkToSecret, kDanglingLink, kDirectory, kFifo };
  struct Case {
    const char* what;
    Kind kind;
    std::string contents;
    bool ring;
    const char* says;  // for an EInOutError; nullptr: an EConvertError
  };
  const char* const kLink = "a symbolic link stands in its place";
  const Case cases[] = {
      {"junk ring of 2 MB", Kind::kFile, std::string(2 << 20, 'J'), true, "larger than"},
      {"ring just too large", Kind::kFile, std::string(64 * 1024 - 5, '7') + "\r\n1-5\r\n", true,
       "larger than"},
      {"junk average file of 2 MB", Kind::kFile, std::string(2 << 20, '\x01'), false,
       "larger than"},
      {"ring linked to a secret", Kind::kLinkToSecret, "", true, kLink},
      {"average file linked to a secret", Kind::kLinkToSecret, "", false, kLink},
      {"ring linked to nothing", Kind::kDanglingLink, "", true, kLink},
      {"ring is a directory", Kind::kDirectory, "", true, "a directory stands in its place"},
      {"average file is a FIFO", Kind::kFifo, "", false,
       "something other than a regular file stands in its place"},
      {"control characters", Kind::kFile, std::string("1-\x1b[2J\x7f\r\n"), true, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FreshHistory();
    const std::string name = c.ring ? "ring.log" : "days.avg";
    const std::string path = ProgramPath(name);
    std::remove(path.c_str());
    switch (c.kind) {
      case Kind::kFile:
        WriteProgramFile(name, c.contents);
        break;
      case Kind::kLinkToSecret:
        ASSERT_EQ(::symlink(secret_path.c_str(), path.c_str()), 0);
        break;
      case Kind::kDanglingLink:
        ASSERT_EQ(::symlink((outside.path() + "/gone").c_str(), path.c_str()), 0);
        break;
      case Kind::kDirectory:
        ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
        break;
      case Kind::kFifo:
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        break;
    }
    std::string message;
    try {
      if (c.ring)
        LoadDayRing(history, name);
      else
        LoadDailyAverages(history, name);
      ADD_FAILURE() << "no error";
    } catch (const EInOutError& e) {
      message = e.what();
      ASSERT_NE(c.says, nullptr) << message;
      EXPECT_NE(message.find(c.says), std::string::npos) << message;
      EXPECT_NE(message.find(name), std::string::npos) << message;
    } catch (const EConvertError& e) {
      message = e.what();
      EXPECT_EQ(c.says, nullptr) << message;
    }
    EXPECT_LE(message.size(), 64u + 40u) << message;
    for (const char ch : message) EXPECT_GE(static_cast<unsigned char>(ch), 0x20) << message;
    EXPECT_EQ(message.find('\x7f'), std::string::npos) << message;
    // Not even the start of the target's first line.
    EXPECT_EQ(message.find(secret.substr(0, 8)), std::string::npos) << message;
    EXPECT_EQ(history.DaySlots, TableOf({}));
    if (c.kind == Kind::kDirectory) ::rmdir(path.c_str());
  }
  EXPECT_EQ(ReadFileText(secret_path), secret + "\n");
}

TEST_F(HistoryStoreTest, FailedSaveRaisesAndLeavesTheOldFileWhole) {
  FaultInjectionEnv env(&env_);
  for (const char* name : {"ring.log", "days.avg", "scrap.txt"})
    env.FailReplaces(FaultInjectionEnv::kAlways, name);
  SetEnvForTesting(&env);
  const char kOld[] = "1-100\r\n2-200\r\n";
  WriteProgramFile("ring.log", kOld);
  WriteProgramFile("days.avg", kOld);
  WriteProgramFile("scrap.txt", kOld);
  history.DaySlots = TableOf({{1, 5}});
  history.BaseDay = 42840;
  history.DailyAvg = TableOf({{0, 5}});
  int32_t count = 0;
  int64_t sum = 0;

  EXPECT_THROW(SaveDayRing(history, "ring.log"), EInOutError);
  EXPECT_THROW(SaveDailyAverages(history, "days.avg"), EInOutError);
  EXPECT_THROW(SummariseDayRing(history, kScratchFileName, count, sum), EInOutError);
  for (const char* name : {"ring.log", "days.avg", "scrap.txt"})
    EXPECT_EQ(ReadProgramFile(name), kOld) << name;
}

}  // namespace
}  // namespace kelvra
