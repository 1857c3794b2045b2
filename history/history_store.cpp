/*
 * Reads, summarises and rewrites one drive's day ring of five-minute figures. LoadDayRing parses
 * the ring file into DaySlots, unless the file still holds the bytes SaveDayRing last wrote and
 * the slots are as they were then. SummariseDayRing and SaveDayRing both write only slots above 0,
 * and they share the slot_digits cache in FileMemory, so an unchanged figure is not formatted
 * again. SaveDayRing records in Files->ring the mark that LoadDayRing checks.
 */
#include "history/history_store.h"

#include <string_view>

#include "history/history_files.h"
#include "text/text_helpers.h"

namespace kelvra {

using history_files::AppendCountedLine;
using history_files::AppendNumberedLineOfDigits;
using history_files::FigureDigits;
using history_files::ReadHistoryFile;
using history_files::SplitAt;
using history_files::WithoutCommas;
using history_files::WriteHistoryFile;

// Files is allocated here, so every load and save can reach the saved marks and the digit caches.
UsageHistory::UsageHistory() : Files(std::make_unique<FileMemory>()) {}
UsageHistory::~UsageHistory() = default;
UsageHistory::UsageHistory(UsageHistory&&) noexcept = default;
UsageHistory& UsageHistory::operator=(UsageHistory&&) noexcept = default;

const char kScratchFileName[] = "scrap.txt";

namespace {

constexpr int32_t kMinutesPerDay = 1440;
constexpr int32_t kMinutesPerSlot = 5;

// A full ring is 288 lines of at most 31 bytes, about 9 KB. Hand-edited
// files may repeat entries or use the minute form, so seven times that is
// allowed; anything larger is no day ring.
constexpr size_t kMaxDayRingFileBytes = 64 * 1024;

// Applies one line to the slots; entries that no line names keep their value.
void ApplyDayRingLine(std::array<int64_t, kDaySlotCount>& slots, std::string_view raw) {
  const std::string& line = WithoutCommas(raw);
  std::string_view head;
  std::string_view tail;
  int64_t entry = 0;
  bool in_table = false;
  if (line.find('=') != std::string::npos) {
    SplitAt(line, '=', &head, &tail);
    const int32_t minute = StrToIntZero(head);
    // The range is tested on the minute, not on the entry: minute -3 divides to entry 0, yet it is
    // rejected. Minute 1234 goes to entry 246.
    entry = minute / kMinutesPerSlot;
    in_table = minute >= 0 && minute < kMinutesPerDay;
  } else {
    SplitAt(line, '-', &head, &tail);
    entry = StrToIntZero(head);
    in_table = entry >= 0 && entry < kDaySlotCount;
  }
  // The value is converted before the range test, so a bad value raises an error even on a line
  // that would be skipped.
  const int64_t value = DecimalToInt64(tail);
  if (in_table) slots[static_cast<size_t>(entry)] = value;
}

std::string RingLines(UsageHistory& history) {
  const std::array<int64_t, kDaySlotCount>& slots = history.DaySlots;
  std::string out;
  out.reserve(slots.size() * 24);
  FigureDigits& digits = history.Files->slot_digits;
  for (size_t i = 0; i < slots.size(); ++i)
    if (slots[i] > 0)
      AppendNumberedLineOfDigits(&out, static_cast<int64_t>(i), digits.Of(i, slots[i]));
  return out;
}

}  // namespace

void LoadDayRing(UsageHistory& history, const std::string& file_name) {
  const std::string contents = ReadHistoryFile(file_name, kMaxDayRingFileBytes);
  const history_files::SavedRing& saved = history.Files->ring;
  // Parsing would overwrite only the slots the file names, so the skip also needs the slots to
  // equal those saved.
  if (saved.valid && saved.file_name == file_name &&
      saved.contents == history_files::TextMark::Of(contents) && saved.slots == history.DaySlots)
    return;
  std::array<int64_t, kDaySlotCount>& slots = history.DaySlots;
  ForEachLine(contents, [&slots](std::string_view line) { ApplyDayRingLine(slots, line); });
}

void SummariseDayRing(UsageHistory& history, const std::string& scratch_file, int32_t& count,
                      int64_t& sum) {
  const std::array<int64_t, kDaySlotCount>& slots = history.DaySlots;
  count = 0;
  uint64_t total = 0;  // wraps instead of overflowing on hand-edited figures
  std::string out;
  out.reserve(slots.size() * 20 + 40);
  FigureDigits& digits = history.Files->slot_digits;
  for (size_t i = 0; i < slots.size(); ++i) {
    const int64_t value = slots[i];
    if (value <= 0) continue;
    ++count;
    total += static_cast<uint64_t>(value);
    // The count numbers the written figures 1, 2, 3 and so on, not the slot indices.
    AppendCountedLine(&out, count, digits.Of(i, value));
  }
  sum = static_cast<int64_t>(total);
  out += "gSettings.i64Avg=";
  AppendDecimal(&out, sum);
  out += "\r\n";
  WriteHistoryFile(scratch_file, out);
}

void SaveDayRing(UsageHistory& history, const std::string& file_name) {
  history_files::SavedRing& saved = history.Files->ring;
  // The mark is cleared first: when the write throws, no stale mark lets a later load skip the
  // parse.
  saved.valid = false;
  const std::string lines = RingLines(history);
  WriteHistoryFile(file_name, lines);
  saved.contents = history_files::TextMark::Of(lines);
  saved.file_name = file_name;
  saved.slots = history.DaySlots;
  saved.valid = true;
}

}  // namespace kelvra
