// The daily-average reader and writer, whatever the file holds and whatever
// the day: no crash, only a conversion error with a short clean message; a
// recorded day and every line outside the table survive the save; a saved
// file reads back to the same figures, and the shortcut for the bytes just
// saved gives what parsing them gives.
//
// Input: four bytes of today's day number, then the file.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "common/errors.h"
#include "fuzz/fuzz_support.h"
#include "history/history_store.h"
#include "text/text_helpers.h"

namespace {

// Where the file holds "day-value" with the value as a save writes it, at
// the start of a line.
bool HoldsLine(const std::string& file, int64_t day, int64_t value) {
  std::string line;
  kelvra::AppendDecimal(&line, day);
  line += '-';
  kelvra::AppendGrouped(&line, value, ",");
  line += "\r\n";
  for (size_t at = file.find(line); at != std::string::npos; at = file.find(line, at + 1))
    if (at == 0 || file[at - 1] == '\n') return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kelvra;
  using namespace kelvra::fuzzing;
  if (size < 4) return 0;
  int32_t today = 0;
  std::memcpy(&today, data, 4);
  // Mostly near the file's days, sometimes anywhere.
  if (today % 4 != 0) today = 42840 + today % 1000;
  MemoryEnv& env = Memory();
  env.files.clear();
  env.files["days.avg"] = std::string(reinterpret_cast<const char*>(data) + 4, size - 4);
  UsageHistory history;  // fresh for every input
  int32_t loaded_base = 0;
  try {
    loaded_base = LoadDailyAverages(history, "days.avg");
  } catch (const EConvertError& e) {
    Check(IsShortCleanMessage(e.what(), 100), std::string("message: ") + e.what());
    return 0;
  } catch (const EInOutError& e) {
    Check(size - 4 > 1024 * 1024, std::string("refused: ") + e.what());
    return 0;
  }
  constexpr int64_t kAverage = 45210887168;
  RecordDailyAverage(history, today, kAverage);
  Check(today < 1 || (today >= history.BaseDay && today - history.BaseDay < kDailyAvgCount),
        "today is outside the table after its record");
  const int32_t base_day = history.BaseDay;
  const auto table = history.DailyAvg;
  SaveDailyAverages(history, "days.avg");
  const std::string saved = env.files["days.avg"];

  // Every day of the table that holds a figure is in the file.
  for (size_t i = 0; i < table.size(); ++i)
    if (table[i] > 0)
      Check(HoldsLine(saved, base_day + static_cast<int64_t>(i), table[i]),
            "a day of the table is missing from the file");
  // Every line of the input that neither table held, and every line
  // without a figure (0 or below), stays byte for byte.
  const auto in_table = [](int64_t day, int64_t base) {
    return base >= 1 && day >= base && day - base < kDailyAvgCount;
  };
  const std::string input = std::string(reinterpret_cast<const char*>(data) + 4, size - 4);
  ForEachLine(input, [&](std::string_view line) {
    std::string copy(line);
    copy.erase(std::remove(copy.begin(), copy.end(), ','), copy.end());
    const size_t dash = copy.find('-');
    const int32_t day = dash == std::string::npos ? 0 : StrToIntZero(copy.substr(0, dash));
    const bool figure = dash != std::string::npos && DecimalToInt64(copy.substr(dash + 1)) > 0;
    if (figure && (in_table(day, loaded_base) || in_table(day, base_day))) return;
    Check(saved.find(std::string(line) + "\r\n") != std::string::npos,
          "a line outside the table was lost: " + QuoteExcerpt(line));
  });

  // Read back, the days of the table that the new table covers hold what
  // they held (a day without a figure reads as the line that said so, or 0).
  const int32_t cached_base = LoadDailyAverages(history, "days.avg");  // the shortcut
  const auto cached_table = history.DailyAvg;
  for (size_t i = 0; i < table.size(); ++i) {
    const int64_t day = base_day + static_cast<int64_t>(i);
    if (!in_table(day, cached_base)) continue;
    Check(history.DailyAvg[static_cast<size_t>(day - cached_base)] == table[i],
          "a day of the table reads back with another figure");
  }
  SaveDailyAverages(history, "days.avg");
  const std::string saved_after_shortcut = env.files["days.avg"];

  // The shortcut gives what parsing the same bytes gives.
  env.files["days.avg"] = saved;
  history = UsageHistory();  // forgets the save
  Check(LoadDailyAverages(history, "days.avg") == cached_base, "shortcut gives another base day");
  Check(history.DailyAvg == cached_table, "shortcut gives another table");
  SaveDailyAverages(history, "days.avg");
  Check(env.files["days.avg"] == saved_after_shortcut, "shortcut saves differently");
  return 0;
}
