#include "history/history_store.h"

#include <string_view>

#include "history/history_files.h"
#include "text/text_helpers.h"

namespace kelvra {

using history_files::AppendCountedLine;
using history_files::AppendNumberedLineOfDigits;
using history_files::FigureDigits;
using history_files::ReadHistoryFile;
using history_files::ResetDailyAverageState;
using history_files::SplitAt;
using history_files::WithoutCommas;
using history_files::WriteHistoryFile;

std::array<int64_t, kDaySlotCount> DaySlots{};

const char kScratchFileName[] = "scrap.txt";

namespace {

constexpr int32_t kMinutesPerDay = 1440;
constexpr int32_t kMinutesPerSlot = 5;

// A full ring is 288 lines of at most 31 bytes, about 9 KB. Hand-edited
// files may repeat entries or use the minute form, so seven times that is
// allowed; anything larger is no day ring.
constexpr size_t kMaxDayRingFileBytes = 64 * 1024;

void ApplyDayRingLine(std::string_view raw) {
  const std::string& line = WithoutCommas(raw);
  std::string_view head;
  std::string_view tail;
  int64_t entry = 0;
  bool in_table = false;
  if (line.find('=') != std::string::npos) {
    SplitAt(line, '=', &head, &tail);
    const int32_t minute = StrToIntZero(head);
    entry = minute / kMinutesPerSlot;
    in_table = minute >= 0 && minute < kMinutesPerDay;
  } else {
    SplitAt(line, '-', &head, &tail);
    entry = StrToIntZero(head);
    in_table = entry >= 0 && entry < kDaySlotCount;
  }
  const int64_t value = DecimalToInt64(tail);
  if (in_table) DaySlots[static_cast<size_t>(entry)] = value;
}

// The ring's figures as digits; the ring file and the scratch file both
// spell them, and each pass changes one.
FigureDigits& SlotDigits() {
  static FigureDigits digits(kDaySlotCount);
  return digits;
}

std::string RingLines() {
  std::string out;
  out.reserve(DaySlots.size() * 24);
  FigureDigits& digits = SlotDigits();
  for (size_t i = 0; i < DaySlots.size(); ++i)
    if (DaySlots[i] > 0)
      AppendNumberedLineOfDigits(&out, static_cast<int64_t>(i), digits.Of(i, DaySlots[i]));
  return out;
}

// What the last successful SaveDayRing wrote, and the ring it wrote it
// from. When the file still holds exactly those bytes and the ring is
// unchanged, reading the file again would give the ring it already holds,
// so the parse is skipped.
struct SavedRing {
  std::string file_name;
  std::string contents;
  std::array<int64_t, kDaySlotCount> slots{};
  bool valid = false;
};

SavedRing& LastSavedRing() {
  static SavedRing saved;
  return saved;
}

}  // namespace

void LoadDayRing(const std::string& file_name) {
  const std::string contents = ReadHistoryFile(file_name, kMaxDayRingFileBytes);
  const SavedRing& saved = LastSavedRing();
  if (saved.valid && saved.file_name == file_name && saved.contents == contents &&
      saved.slots == DaySlots)
    return;
  ForEachLine(contents, ApplyDayRingLine);
}

void SummariseDayRing(int32_t& count, int64_t& sum) {
  count = 0;
  uint64_t total = 0;  // wraps instead of overflowing on hand-edited figures
  std::string out;
  out.reserve(DaySlots.size() * 20 + 40);
  FigureDigits& digits = SlotDigits();
  for (size_t i = 0; i < DaySlots.size(); ++i) {
    const int64_t value = DaySlots[i];
    if (value <= 0) continue;
    ++count;
    total += static_cast<uint64_t>(value);
    AppendCountedLine(&out, count, digits.Of(i, value));
  }
  sum = static_cast<int64_t>(total);
  out += "gSettings.i64Avg=";
  AppendDecimal(&out, sum);
  out += "\r\n";
  WriteHistoryFile(kScratchFileName, out);
}

void SaveDayRing(const std::string& file_name) {
  SavedRing& saved = LastSavedRing();
  saved.valid = false;
  saved.contents = RingLines();
  WriteHistoryFile(file_name, saved.contents);
  saved.file_name = file_name;
  saved.slots = DaySlots;
  saved.valid = true;
}

void ResetHistoryForTesting() {
  LastSavedRing().valid = false;
  DaySlots.fill(0);
  DailyAvg.fill(0);
  BaseDay = 0;
  ResetDailyAverageState();
}

}  // namespace kelvra
