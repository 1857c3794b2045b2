// The daily-average half of the history store. The file is the store: it
// only ever grows, one line a day. DailyAvg is a window of 288 days onto it;
// lines whose day lies outside the window are carried through every save
// unchanged, so neither a line dated far ahead (a typo, a pass under a clock
// that ran years ahead) nor a long history ever costs a recorded day.

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

#include "history/history_files.h"
#include "history/history_store.h"
#include "text/text_helpers.h"

namespace kelvra {

using history_files::AppendNumberedLine;
using history_files::AppendNumberedLineOfDigits;
using history_files::ReadHistoryFile;
using history_files::SplitAt;
using history_files::WithoutCommas;
using history_files::WriteHistoryFile;

using history_files::AverageLine;
using history_files::CarriedLines;
using history_files::SavedAverages;

namespace {

// A line is about 27 bytes for a drive of 100 TB, so 1 MiB holds a century
// of days; a larger file is no daily-average file.
constexpr size_t kMaxDailyAverageFileBytes = 1024 * 1024;

// Whether a day falls into the window that begins with base. No window
// exists while base is 0, and no day before day 1 is ever in one.
bool InWindow(int64_t day, int64_t base) {
  return base >= 1 && day >= base && day - base < kDailyAvgCount;
}

// Lines that are written before the window's entries: all but those the
// window shadows and those after its end.
bool WrittenBefore(int64_t day, int64_t base) {
  return !InWindow(day, base) && day < base + kDailyAvgCount;
}

// Splits lines between a window beginning with base and the lines carried
// outside it. A window day takes the value of its last line (a later line
// for a day wins). A line with a figure above 0 is replaced by a later one
// with a figure above 0 of the same day, as today's average replaces the
// one of the day's earlier pass; the day's last line, when it has a figure
// above 0, is the table entry and written from the table. Every other line
// (one with a figure of 0 or below, one followed by such a line, a line
// outside the window) is carried and written back as it was read. The
// carried lines end in ascending day order, lines of one day in the order
// given.
void Distribute(const std::vector<AverageLine>& lines, int32_t base,
                std::array<int64_t, kDailyAvgCount>* table, std::vector<AverageLine>* carried) {
  table->fill(0);
  carried->clear();
  std::array<size_t, kDailyAvgCount> last_line;
  std::array<size_t, kDailyAvgCount> last_figure;
  last_line.fill(SIZE_MAX);
  last_figure.fill(SIZE_MAX);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (!InWindow(lines[i].day, base)) continue;
    const size_t entry = static_cast<size_t>(lines[i].day - base);
    (*table)[entry] = lines[i].value;
    last_line[entry] = i;
    if (lines[i].value > 0) last_figure[entry] = i;
  }
  for (size_t i = 0; i < lines.size(); ++i) {
    const AverageLine& line = lines[i];
    if (InWindow(line.day, base) && line.value > 0) {
      const size_t entry = static_cast<size_t>(line.day - base);
      if (last_figure[entry] != i || last_line[entry] == i) continue;
    }
    carried->push_back(line);
  }
  std::stable_sort(carried->begin(), carried->end(),
                   [](const AverageLine& a, const AverageLine& b) { return a.day < b.day; });
}

// The first day from 1 up among the lines, or 0.
int32_t FirstRecordedDay(const std::vector<AverageLine>& lines) {
  for (const AverageLine& line : lines)
    if (line.day >= 1) return line.day;
  return 0;
}

// Calls emit with every line a save writes, in the order it writes them:
// the carried lines before the window, the window's entries above 0, the
// carried lines after it.
template <typename Emit>
void ForEachSavedLine(const UsageHistory& history, Emit emit) {
  const int32_t base_day = history.BaseDay;
  const std::array<int64_t, kDailyAvgCount>& table = history.DailyAvg;
  // The carried lines are in ascending day order: those before the window,
  // those of window days, those after it.
  const std::vector<AverageLine>& carried = history.Files->carried.lines;
  size_t next = 0;
  for (; next < carried.size() && WrittenBefore(carried[next].day, base_day); ++next)
    emit(carried[next]);
  for (size_t i = 0; i < table.size(); ++i) {
    const int64_t day = base_day + static_cast<int64_t>(i);
    // A day's carried lines go ahead of its table entry, which so stays the
    // day's last line and wins when the file is read again.
    for (; next < carried.size() && carried[next].day == day && InWindow(day, base_day); ++next)
      emit(carried[next]);
    if (table[i] <= 0) continue;
    AverageLine line;
    line.day = static_cast<int32_t>(day);
    line.value = table[i];
    emit(line);
  }
  for (; next < carried.size(); ++next) emit(carried[next]);
}

// Moves the window so that it ends with today (never before day 1); the
// lines it leaves are carried, the carried lines it reaches fill it.
void MoveWindowToEndWith(UsageHistory& history, int32_t today) {
  std::vector<AverageLine> lines;
  lines.reserve(history.Files->carried.lines.size() + history.DailyAvg.size());
  ForEachSavedLine(history, [&lines](const AverageLine& line) { lines.push_back(line); });
  history.BaseDay = std::max<int32_t>(1, today - (kDailyAvgCount - 1));
  Distribute(lines, history.BaseDay, &history.DailyAvg, &history.Files->carried.lines);
}

}  // namespace

int32_t LoadDailyAverages(UsageHistory& history, const std::string& file_name) {
  int32_t& base_day = history.BaseDay;
  std::array<int64_t, kDailyAvgCount>& table = history.DailyAvg;
  table.fill(0);
  base_day = 0;
  CarriedLines& carried = history.Files->carried;
  carried.lines.clear();
  carried.source = ReadHistoryFile(file_name, kMaxDailyAverageFileBytes);

  const SavedAverages& saved = history.Files->averages;
  if (saved.valid && saved.file_name == file_name &&
      saved.contents == history_files::TextMark::Of(carried.source)) {
    // The offsets of the saved lines point into the same bytes.
    base_day = saved.base_day;
    table = saved.table;
    carried.lines = saved.carried;
    return base_day;
  }

  const std::string_view text(carried.source);
  std::vector<AverageLine> lines;
  // Lines read before a conversion error stay applied, as they always have.
  const auto apply_read_lines = [&] {
    base_day = FirstRecordedDay(lines);
    Distribute(lines, base_day, &table, &carried.lines);
  };
  try {
    ForEachLine(text, [&](std::string_view raw) {
      std::string_view head;
      std::string_view tail;
      SplitAt(WithoutCommas(raw), '-', &head, &tail);
      AverageLine line;
      line.day = StrToIntZero(head);
      line.value = DecimalToInt64(tail);
      line.offset = static_cast<uint32_t>(raw.data() - text.data());
      line.length = static_cast<uint32_t>(raw.size());
      lines.push_back(line);
    });
  } catch (...) {
    apply_read_lines();
    throw;
  }
  apply_read_lines();
  return base_day;
}

void RecordDailyAverage(UsageHistory& history, int32_t today, int64_t average) {
  if (today < 1) return;
  if (history.BaseDay == 0)
    history.BaseDay = today;
  else if (!InWindow(today, history.BaseDay))
    MoveWindowToEndWith(history, today);
  history.DailyAvg[static_cast<size_t>(today - history.BaseDay)] = average;
}

void SaveDailyAverages(UsageHistory& history, const std::string& file_name) {
  const int32_t base_day = history.BaseDay;
  SavedAverages& saved = history.Files->averages;
  saved.valid = false;
  const std::string& source = history.Files->carried.source;
  std::string out;
  out.reserve(source.size() + 32);
  std::vector<AverageLine> written;
  written.reserve(history.Files->carried.lines.size() + history.DailyAvg.size());
  history_files::FigureDigits& window_digits = history.Files->window_digits;
  ForEachSavedLine(history, [&](const AverageLine& line) {
    AverageLine at_out = line;
    at_out.offset = static_cast<uint32_t>(out.size());
    if (line.length > 0) {
      out.append(source, line.offset, line.length);
      out += "\r\n";
    } else if (InWindow(line.day, base_day)) {
      AppendNumberedLineOfDigits(
          &out, line.day, window_digits.Of(static_cast<size_t>(line.day - base_day), line.value));
    } else {
      AppendNumberedLine(&out, line.day, line.value);
    }
    at_out.length = static_cast<uint32_t>(out.size() - 2 - at_out.offset);
    written.push_back(at_out);
  });
  WriteHistoryFile(file_name, out);

  saved.file_name = file_name;
  saved.contents = history_files::TextMark::Of(out);
  saved.base_day = FirstRecordedDay(written);
  Distribute(written, saved.base_day, &saved.table, &saved.carried);
  saved.valid = true;
}

}  // namespace kelvra
