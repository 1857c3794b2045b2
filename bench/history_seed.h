#pragma once
// History files as a service that has run for months leaves them: a full
// day ring and a daily-average file of 287 days, so that the chart is drawn
// from every slot and the first new day brings the average table to its
// full 288 days; and a drive's directory holding them with its settings.

#include <cstdint>
#include <string>

namespace kelvra {

// Used bytes of ring slot k: a day of usage swinging around 45 GB.
int64_t SeedSlotFigure(int slot);

// The day-ring file's text: "slot-bytes" for all 288 slots, CR LF ended.
std::string SeedDayRingText();

// The daily-average file's text: "day-bytes" for the 287 days before
// today (a day number), CR LF ended.
std::string SeedDailyAverageText(int64_t today);

// Writes text to path; false when it cannot.
bool WriteSeedFile(const std::string& path, const std::string& text);

// Fills the existing directory dir as a drive's directory after months of
// service: its settings (Drive, the Mount when not empty, every line logged
// and sent to loopback), its day ring "<drive>.log" and its daily averages
// "<drive>.avg" up to today. False when a file cannot be written.
bool SeedDriveDirectory(const std::string& dir, char drive, const std::string& mount,
                        int64_t today);

}  // namespace kelvra
