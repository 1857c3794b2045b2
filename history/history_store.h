#pragma once
// The usage history store: the day ring of five-minute figures and the
// table of daily averages, each kept in a small text file, plus the scratch
// file behind the latest ring average. Each drive has a history of its own;
// one thread at a time uses it, no lock.

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace kelvra {

constexpr int32_t kDaySlotCount = 288;   // five-minute slots of one day
constexpr int32_t kDailyAvgCount = 288;  // days the average table covers

// One drive's usage history: the tables its files are read into, and what
// those files held when the store last read or wrote them.
struct UsageHistory {
  UsageHistory();
  ~UsageHistory();
  UsageHistory(UsageHistory&&) noexcept;
  UsageHistory& operator=(UsageHistory&&) noexcept;

  // Used bytes per five-minute slot: entry k is the time of day k x 5
  // minutes. Above 0 is a figure; 0 or below counts as no figure.
  std::array<int64_t, kDaySlotCount> DaySlots{};
  // Average used bytes of day BaseDay + i; above 0 is present.
  std::array<int64_t, kDailyAvgCount> DailyAvg{};
  // Day number of DailyAvg entry 0; 0 until a file line or a record fixes
  // it, never below 1 afterwards.
  int32_t BaseDay = 0;

  // The lines kept aside and the bytes last written, so that a file that
  // still holds them is not parsed again (history_files.h).
  struct FileMemory;
  std::unique_ptr<FileMemory> Files;
};

extern const char kScratchFileName[];  // "scrap.txt"

// Reads the day-ring file into history.DaySlots, line by line. A line holding "="
// is "minute=value" (minute 0 to 1439, entry minute / 5); any other line is
// "entry-value" (entry 0 to 287). Commas are removed first; a field that is
// not a number counts as 0. A later line for an entry overwrites an earlier
// one; entries no line names keep their value. Lines naming a place outside
// the table are skipped once their value converted. A missing file changes
// nothing. Raises EConvertError at the first value that is not a signed
// decimal (an empty line included; earlier lines stay applied) and
// EInOutError when the file exists but cannot be read or is larger than
// 64 KiB (a full ring is about 9 KB).
void LoadDayRing(UsageHistory& history, const std::string& file_name);

// Counts and sums the DaySlots figures above 0 (sum wraps as a signed 64-bit
// value) and rewrites the scratch file scratch_file (the drive's
// kScratchFileName): "count=value" per figure, then
// "gSettings.i64Avg=" with the sum. Raises EInOutError when the file cannot
// be written; the old file then stays whole.
void SummariseDayRing(UsageHistory& history, const std::string& scratch_file, int32_t& count,
                      int64_t& sum);

// Clears DailyAvg and BaseDay, then reads the daily-average file
// ("day-value" lines, commas removed): the first day from 1 up fixes
// BaseDay, and each line whose day falls into the 288 days from BaseDay
// fills its entry (a later line for a day wins). The other lines (days
// before BaseDay, 288 or more days after it, day 0, and inside the table
// lines with a figure of 0 or below and lines followed by such a line of
// their day) are kept aside, unchanged, for the next save; only a line
// with a figure above 0 that a later one of its day replaces is dropped. Returns BaseDay (0 when
// the file names no day). Raises EConvertError at the first value that is not a signed decimal, and
// EInOutError when the file exists but cannot be read or is larger than 1 MiB (a century of daily
// lines). Reading the bytes that the last save wrote gives what parsing them would, without parsing
// them.
int32_t LoadDailyAverages(UsageHistory& history, const std::string& file_name);

// Files the average under the day today, replacing any earlier one. BaseDay
// becomes today when it is 0. When today lies outside the 288 days from
// BaseDay, the table moves to the 288 days that end with today (starting no
// earlier than day 1): the days it leaves are kept aside for the save, the
// kept days it reaches fill it. A day before day 1 is not recorded.
void RecordDailyAverage(UsageHistory& history, int32_t today, int64_t average);

// Rewrite the files whole: one "number-value" line, CR LF ended, per table
// entry above 0 in ascending order, values grouped by threes with commas.
// The daily averages also write back every line kept aside, so the file
// never loses a line: those of days before BaseDay first, those of a table
// day just ahead of that day's entry, those after the table last, in
// ascending day order (lines of one day in file order). A line is written as it was
// read, byte for byte, unless the table held its day since (it is then
// written in the form above). Raise EInOutError when the file cannot be
// written; the old file then stays whole.
void SaveDailyAverages(UsageHistory& history, const std::string& file_name);
void SaveDayRing(UsageHistory& history, const std::string& file_name);

}  // namespace kelvra
