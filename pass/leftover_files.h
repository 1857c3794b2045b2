#pragma once
// Temporary files that a killed service leaves behind. The files the check
// pass replaces whole are written to "<name>.tmp-XXXXXX" and renamed over
// the old file; a kill between the two leaves the temporary file, and no
// later pass would ever remove it.

#include <string>
#include <vector>

#include "pass/watched_drive.h"

namespace kelvra {

// The files the check pass of drive replaces whole, named as the pass names
// them (in the drive's directory):
// the day ring, the daily averages, the scratch file, the chart, the
// metrics file, the status page, the alert state file, the page's summary
// and (for the program directory's own drive) the overview page. The drive
// is drive.Argument when one is named, else the settings'; without a drive
// only the names that need none.
std::vector<std::string> ReplacedFileNames(const WatchedDrive& drive);

// Removes, next to each of the names, the regular files named
// "<name>.tmp-XXXXXX" exactly (six letters a-z or digits, the temporary
// names the service makes). Nothing else is touched: a symbolic link, a
// directory or any other kind of entry under such a name stays, and no
// link is followed. Returns how many files were removed; never raises.
// Run at start, before the first pass, so that no write of this process is
// under way.
int RemoveLeftoverTempFiles(const std::vector<std::string>& names);

}  // namespace kelvra
