#pragma once
// The table that kelvra --status prints: one row per drive, built from what
// was found about each drive, wherever that came from.

#include <cstdint>
#include <string>
#include <vector>

#include "common/date_time.h"

namespace kelvra {

// What is known about one drive's last check.
struct DriveStatus {
  std::string Drive;           // the letter
  std::string MountPoint;      // the directory it measures; empty when it addresses none
  bool Checked = false;        // a last check was found
  TDateTime CheckedLocal = 0;  // with Checked: its local time
  bool Stale = true;       // no check, one older than two check intervals, or one without a figure
  bool HasFigure = false;  // the last check measured the drive
  int64_t Used = 0;        // with HasFigure: bytes used at the last check
  bool HasSize = false;    // the drive's size could be measured now
  int64_t Size = -1;       // with HasSize: its size in bytes
  int64_t Percent = 0;     // with HasFigure and HasSize: used of size, as the status line has it
  std::vector<std::string> Alerts;  // the alerts that hold: "usage", "fill", "hourly"
  // Lines told below the table: the exact figures, the forecasts and
  // alerts, and why something is missing.
  std::vector<std::string> Notes;
};

// A byte count as df -h shows it: powers of 1024 with the letters K, M, G,
// T, P, E, rounded up, one decimal below 10 ("9.6G", "41G", "512").
std::string HumanSize(int64_t bytes);

// The table "DRIVE MOUNT USED SIZE USE% CHECKED ALERT" with one row per
// drive ("-" where a figure is missing), the columns as wide as their
// widest cell, then each drive's notes, each line prefixed by its drive.
std::string StatusTable(const std::vector<DriveStatus>& drives);

}  // namespace kelvra
