/*
 * Turns the per-drive findings into the text that --status prints. StatusTable builds a header row
 * and one row per DriveStatus, using HumanSize for the USED and SIZE cells. It then sizes every
 * column to its widest cell, header included, and appends each drive's notes, so all notes follow
 * all rows.
 */
#include "commands/status_table.h"

#include <algorithm>
#include <array>

#include "text/text_helpers.h"

namespace kelvra {

std::string HumanSize(int64_t bytes) {
  if (bytes < 0) return "-";
  if (bytes < 1024) return std::to_string(bytes);
  // Six unit letters; sizeof also counts the terminating zero, hence the sizeof kUnits - 1 bounds
  // below.
  static const char kUnits[] = "KMGTPE";
  unsigned __int128 unit = 1024;
  size_t index = 0;
  // Climbs to the largest unit the count reaches, stopping at E; the 128-bit product cannot
  // overflow even when unit is already E.
  while (index + 1 < sizeof kUnits - 1 && static_cast<unsigned __int128>(bytes) >= unit * 1024) {
    unit *= 1024;
    ++index;
  }
  const unsigned __int128 value = static_cast<unsigned __int128>(bytes);
  // Tenths, rounded up; below 10 units one decimal is shown.
  const unsigned __int128 tenths = (value * 10 + unit - 1) / unit;
  // Example: 1537 bytes gives tenths (15370 + 1023) / 1024 = 16, shown as 1.6K, where 1536 bytes
  // gives exactly 15, shown as 1.5K.
  if (tenths < 100) {
    const auto whole = static_cast<uint64_t>(tenths / 10);
    const auto tenth = static_cast<uint64_t>(tenths % 10);
    return std::to_string(whole) + "." + std::to_string(tenth) + kUnits[index];
  }
  unsigned __int128 whole = (value + unit - 1) / unit;
  // A count that rounds up to 1024 units, such as 1048064 bytes (1023.5K, whole 1024), is shown as
  // 1.0M instead.
  if (whole >= 1024 && index + 1 < sizeof kUnits - 1) return std::string("1.0") + kUnits[index + 1];
  return std::to_string(static_cast<uint64_t>(whole)) + kUnits[index];
}

std::string StatusTable(const std::vector<DriveStatus>& drives) {
  using Row = std::array<std::string, 7>;
  // USED, SIZE and USE% are numbers and stand right-aligned, as in df.
  constexpr std::array<bool, 7> kRight = {false, false, true, true, true, false, false};
  std::vector<Row> rows = {Row{"DRIVE", "MOUNT", "USED", "SIZE", "USE%", "CHECKED", "ALERT"}};
  for (const DriveStatus& d : drives) {
    std::string alerts;
    for (const std::string& alert : d.Alerts) alerts += (alerts.empty() ? "" : ",") + alert;
    rows.push_back(Row{
        CleanText(d.Drive),
        d.MountPoint.empty() ? "-" : CleanText(d.MountPoint),
        d.HasFigure ? HumanSize(d.Used) : "-",
        d.HasSize ? HumanSize(d.Size) : "-",
        d.HasFigure && d.HasSize ? std::to_string(d.Percent) + "%" : "-",
        d.Checked ? DateTimeText(d.CheckedLocal) : "-",
        alerts.empty() ? "-" : alerts,
    });
  }
  std::array<size_t, 7> width{};
  for (const Row& row : rows)
    for (size_t i = 0; i < row.size(); ++i) width[i] = std::max(width[i], row[i].size());
  std::string out;
  for (const Row& row : rows) {
    std::string line;
    for (size_t i = 0; i < row.size(); ++i) {
      if (i > 0) line += "  ";
      const std::string pad(width[i] - row[i].size(), ' ');
      // A left-aligned last column gets no padding, so no line ends in spaces.
      line += kRight[i] ? pad + row[i] : (i + 1 < row.size() ? row[i] + pad : row[i]);
    }
    out += line + "\n";
  }
  for (const DriveStatus& d : drives)
    for (const std::string& note : d.Notes)
      out += CleanText(d.Drive) + ": " + CleanText(note) + "\n";
  return out;
}

}  // namespace kelvra
