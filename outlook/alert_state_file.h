#pragma once
// The alerts' state kept across restarts: whether the usage, fill and
// hourly fill alerts hold and when each last announced itself, in a small
// file of the program directory ("kelvra.alerts"; "D.alerts" for another
// drive named on the command line). A restart, a reload or a single check
// then announces no alert that already holds. The modules that keep each
// alert decide when it changes; this module only reads and writes their
// state. Service thread only; no lock.

#include <cstdint>
#include <string>

#include "identity/global_settings.h"

namespace kelvra {

extern const char kAlertStateFileName[];  // "kelvra.alerts"

// One alert's lasting state.
struct AlertMemory {
  bool Holds = false;    // raised and its end not yet logged
  int64_t LoggedAt = 0;  // usage and fill: day number of its last line; hourly: Unix seconds
  std::string Text;      // the text of that line, control characters shown as '?'
  bool operator==(const AlertMemory& other) const {
    return Holds == other.Holds && LoggedAt == other.LoggedAt && Text == other.Text;
  }
};

struct AlertStateRecord {
  std::string Drive;   // the drive the alerts are about
  AlertMemory Usage;   // 30100 / 50100
  AlertMemory Fill;    // 30101
  AlertMemory Hourly;  // 30104 / 50101
  bool operator==(const AlertStateRecord& other) const {
    return Drive == other.Drive && Usage == other.Usage && Fill == other.Fill &&
           Hourly == other.Hourly;
  }
  bool operator!=(const AlertStateRecord& other) const { return !(*this == other); }
};

// The file's text: "Drive:C", then "Usage:", "Fill:" and "Hourly:" lines of
// "holds,logged-at,text" (holds 0 or 1), each ended by CR LF.
std::string AlertStateText(const AlertStateRecord& record);

// Reads the text AlertStateText writes. False, with *record untouched, for
// any other text: a missing or unknown line, a field that is no number, a
// last line without its line end (a file cut short).
bool ParseAlertState(const std::string& text, AlertStateRecord* record);

// Reads the file as the history files are read (a regular file with one
// link, reached without a link or a mount on its way, inside the program
// directory, at most 16 KiB) and parses it. False when nothing usable
// stands there, the file is refused or broken, or it is about another
// drive than drive: no alert then holds. Never raises but for running out
// of memory; writes and logs nothing.
bool ReadAlertStateFile(const std::string& file_name, const std::string& drive,
                        AlertStateRecord* record);

// Replaces the file whole, as the history files are written (temporary file
// and rename). False when it cannot be written; a link or anything else
// standing in its place is then reported once a day (code 30011). Never
// raises but for running out of memory.
bool WriteAlertStateFile(tLog& log, const std::string& file_name, const AlertStateRecord& record);

}  // namespace kelvra
