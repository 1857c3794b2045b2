#pragma once
// --status: the last check of the drive at a glance, for anyone who may
// read the program directory, beside a running service.

#include <string>

#include "pass/watched_drive.h"
#include "commands/status_table.h"

namespace kelvra {

// The last check of drive (its settings read, its names settled as a pass
// settles them), read without writing anything: the day ring's file, which
// every check rewrites, tells when the last check was (its modification
// time) and what it found (the figure in the slot of that time); the size
// is measured now, as the pass measures it but logging nothing; the
// forecasts whose keys are on are worked out again from the daily averages
// and the ring's fresh figures; the alerts that hold come from the alert
// state file. now_unix_ms is the time the check's age is counted to.
DriveStatus ReadDriveStatus(WatchedDrive& drive, int64_t now_unix_ms);

// Reads the settings file as --check reads it, with drive_argument (a
// command-line drive, or empty) applied as a pass applies it, and prints
// the status table: the drive of the program directory, then (unless the
// program directory was named by --directory, an instance asked alone)
// each instance directory directly under it named by one lower-case letter
// that holds a settings file or a day ring, in the order of the letters,
// each read from its own directory (made current in turn) with its letter
// as the drive. Takes no lock and creates, writes, sends and logs nothing.
// Returns kExitOk when the last check of every drive measured it within the
// last two check intervals (ten minutes); kExitFailure when one is older,
// missing, measured nothing or cannot be read, an instance's directory or
// settings cannot be read (its row says why), or the program directory's
// settings cannot be used (the reason then on standard error). Main thread.
int RunStatus(const std::string& drive_argument);

}  // namespace kelvra
