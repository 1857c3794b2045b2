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

std::array<int64_t, kDailyAvgCount> DailyAvg{};
int32_t BaseDay = 0;

namespace {

// A line is about 27 bytes for a drive of 100 TB, so 1 MiB holds a century
// of days; a larger file is no daily-average file.
constexpr size_t kMaxDailyAverageFileBytes = 1024 * 1024;

// One line of the daily-average file. Its text is bytes [offset, offset +
// length) of the text it was read from; a length of 0 stands for the
// store's own form of day and value (a table entry that the window left).
struct AverageLine {
  int32_t day = 0;
  uint32_t offset = 0;
  uint32_t length = 0;
  int64_t value = 0;
};

// The lines outside the window, in ascending day order (lines of one day in
// file order), and the text they point into.
struct CarriedLines {
  std::string source;
  std::vector<AverageLine> lines;
};

CarriedLines& Carried() {
  static CarriedLines carried;
  return carried;
}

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
void ForEachSavedLine(Emit emit) {
  // The carried lines are in ascending day order: those before the window,
  // those of window days, those after it.
  const std::vector<AverageLine>& carried = Carried().lines;
  size_t next = 0;
  for (; next < carried.size() && WrittenBefore(carried[next].day, BaseDay); ++next)
    emit(carried[next]);
  for (size_t i = 0; i < DailyAvg.size(); ++i) {
    const int64_t day = BaseDay + static_cast<int64_t>(i);
    // A day's carried lines go ahead of its table entry, which so stays the
    // day's last line and wins when the file is read again.
    for (; next < carried.size() && carried[next].day == day && InWindow(day, BaseDay); ++next)
      emit(carried[next]);
    if (DailyAvg[i] <= 0) continue;
    AverageLine line;
    line.day = static_cast<int32_t>(day);
    line.value = DailyAvg[i];
    emit(line);
  }
  for (; next < carried.size(); ++next) emit(carried[next]);
}

// The window's figures as digits; a pass changes today's.
history_files::FigureDigits& WindowDigits() {
  static history_files::FigureDigits digits(kDailyAvgCount);
  return digits;
}

// Moves the window so that it ends with today (never before day 1); the
// lines it leaves are carried, the carried lines it reaches fill it.
void MoveWindowToEndWith(int32_t today) {
  std::vector<AverageLine> lines;
  lines.reserve(Carried().lines.size() + DailyAvg.size());
  ForEachSavedLine([&lines](const AverageLine& line) { lines.push_back(line); });
  BaseDay = std::max<int32_t>(1, today - (kDailyAvgCount - 1));
  Distribute(lines, BaseDay, &DailyAvg, &Carried().lines);
}

// What the last successful SaveDailyAverages wrote, and what reading those
// bytes gives: when the file still holds exactly them, a load takes this
// result instead of parsing the text again.
struct SavedAverages {
  std::string file_name;
  std::string contents;
  int32_t base_day = 0;
  std::array<int64_t, kDailyAvgCount> table{};
  std::vector<AverageLine> carried;
  bool valid = false;
};

SavedAverages& LastSaved() {
  static SavedAverages saved;
  return saved;
}

}  // namespace

int32_t LoadDailyAverages(const std::string& file_name) {
  DailyAvg.fill(0);
  BaseDay = 0;
  CarriedLines& carried = Carried();
  carried.lines.clear();
  carried.source = ReadHistoryFile(file_name, kMaxDailyAverageFileBytes);

  const SavedAverages& saved = LastSaved();
  if (saved.valid && saved.file_name == file_name && saved.contents == carried.source) {
    // The offsets of the saved lines point into the same bytes.
    BaseDay = saved.base_day;
    DailyAvg = saved.table;
    carried.lines = saved.carried;
    return BaseDay;
  }

  const std::string_view text(carried.source);
  std::vector<AverageLine> lines;
  // Lines read before a conversion error stay applied, as they always have.
  const auto apply_read_lines = [&] {
    BaseDay = FirstRecordedDay(lines);
    Distribute(lines, BaseDay, &DailyAvg, &carried.lines);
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
  return BaseDay;
}

void RecordDailyAverage(int32_t today, int64_t average) {
  if (today < 1) return;
  if (BaseDay == 0)
    BaseDay = today;
  else if (!InWindow(today, BaseDay))
    MoveWindowToEndWith(today);
  DailyAvg[static_cast<size_t>(today - BaseDay)] = average;
}

void SaveDailyAverages(const std::string& file_name) {
  SavedAverages& saved = LastSaved();
  saved.valid = false;
  const std::string& source = Carried().source;
  std::string out;
  out.reserve(source.size() + 32);
  std::vector<AverageLine> written;
  written.reserve(Carried().lines.size() + DailyAvg.size());
  ForEachSavedLine([&](const AverageLine& line) {
    AverageLine at_out = line;
    at_out.offset = static_cast<uint32_t>(out.size());
    if (line.length > 0) {
      out.append(source, line.offset, line.length);
      out += "\r\n";
    } else if (InWindow(line.day, BaseDay)) {
      AppendNumberedLineOfDigits(
          &out, line.day, WindowDigits().Of(static_cast<size_t>(line.day - BaseDay), line.value));
    } else {
      AppendNumberedLine(&out, line.day, line.value);
    }
    at_out.length = static_cast<uint32_t>(out.size() - 2 - at_out.offset);
    written.push_back(at_out);
  });
  WriteHistoryFile(file_name, out);

  saved.file_name = file_name;
  saved.contents = std::move(out);
  saved.base_day = FirstRecordedDay(written);
  Distribute(written, saved.base_day, &saved.table, &saved.carried);
  saved.valid = true;
}

namespace history_files {

void ResetDailyAverageState() {
  Carried().source.clear();
  Carried().lines.clear();
  LastSaved().valid = false;
}

}  // namespace history_files
}  // namespace kelvra
