/*
 * Builds seeded history files from formulas alone, so the same day always yields the same bytes.
 * SeedDriveDirectory writes them, with a drive's settings, into a directory through WriteSeedFile.
 */
#include "bench/history_seed.h"

#include <cmath>
#include <cstdio>

#include "text/text_helpers.h"

namespace kelvra {

int64_t SeedSlotFigure(int slot) {
  // At slot 0 both sines are zero, so the figure is exactly 45e9. The slow term repeats every
  // 2π·45 ≈ 283 slots, close to one cycle over the 288-slot ring.
  return static_cast<int64_t>(45e9 + 8e9 * std::sin(slot / 45.0) + 1e9 * std::sin(slot * 0.3));
}

std::string SeedDayRingText() {
  std::string text;
  for (int k = 0; k < 288; ++k)
    text += std::to_string(k) + "-" + GroupDigits(SeedSlotFigure(k), ",") + "\r\n";
  return text;
}

std::string SeedDailyAverageText(int64_t today) {
  std::string text;
  // The loop stops before today: with today = 1000 it writes days 713 to 999, which is 287 lines.
  for (int64_t day = today - 287; day < today; ++day)
    text +=
        std::to_string(day) + "-" + GroupDigits(44000000000 + (day % 97) * 10000000, ",") + "\r\n";
  return text;
}

bool WriteSeedFile(const std::string& path, const std::string& text) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  // fclose is checked as well, because buffered bytes reach the file only when it is flushed.
  return std::fclose(f) == 0 && written;
}

bool SeedDriveDirectory(const std::string& dir, char drive, const std::string& mount,
                        int64_t today) {
  const std::string letter(1, drive);
  const std::string settings = "Drive:" + letter + "\r\n" +
                               (mount.empty() ? "" : "Mount:" + mount + "\r\n") +
                               "Syslog:127.0.0.1\r\nSyslogTrap:7\r\n";
  return WriteSeedFile(dir + "/Kelvra.dat", settings) &&
         WriteSeedFile(dir + "/" + letter + ".log", SeedDayRingText()) &&
         WriteSeedFile(dir + "/" + letter + ".avg", SeedDailyAverageText(today));
}

}  // namespace kelvra
