#pragma once
// --status: the last check of the drive at a glance, for anyone who may
// read the program directory, beside a running service.

#include <string>

#include "service/status_table.h"

namespace kelvra {

// The last check of the drive of gSettings (its names settled as a pass
// settles them), read without writing anything: the day ring's file, which
// every check rewrites, tells when the last check was (its modification
// time) and what it found (the figure in the slot of that time); the size
// is measured now, as the pass measures it but logging nothing; the
// forecasts whose keys are on are worked out again from the daily averages
// and the ring's fresh figures; the alerts that hold come from the alert
// state file. now_unix_ms is the time the check's age is counted to.
DriveStatus ReadDriveStatus(int64_t now_unix_ms);

// Reads the settings file as --check reads it, with drive_argument (a
// command-line drive, or empty) applied as a pass applies it, and prints
// the status table of the drive on standard output. Takes no lock and
// creates, writes, sends and logs nothing. Returns kExitOk when the last
// check measured the drive within the last two check intervals (ten
// minutes); kExitFailure when it is older, missing, measured nothing or
// cannot be read, or the settings cannot be used (the reason then on
// standard error). Main thread.
int RunStatus(const std::string& drive_argument);

}  // namespace kelvra
