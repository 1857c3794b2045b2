#pragma once
// The settings file of a new instance directory, made from the settings of
// the program directory's own drive.

#include <string>

#include "identity/global_settings.h"
#include "settings/settings.h"

namespace kelvra {

// The whole settings file (CR LF lines) of an instance directory whose drive
// is letter (a to z in either case; written in capitals) and that watches
// the file system mounted at mount. A first note line names that mount
// point; then every key, those of the default file first in its order, then
// Mount, MountRequired, the alert, forecast, metrics and page keys and
// AllFileSystems:
// - Drive the letter, Mount the mount point and MountRequired Yes (nothing
//   is measured while it is not mounted), MIN and MAX -1, LogFile and
//   JPGFile the default file names, RunAsDaemon, RemoteComputer and Debug
//   as the default file has them, AllFileSystems No (it is a setting of
//   the program directory's own drive);
// - Title, Syslog and DaysOfFilesRetained as own and own_log have them;
//   SyslogTrap own_log's level, but at least 3 so that alerts are logged;
// - the alert, forecast, metrics and page keys as own has them, written
//   with 0 or No where off; AlertDays and AlertHours are written 0 without
//   the forecast they need, as a read would turn them off.
// own's values are taken as a read of a settings file leaves them (each
// in its range); a control character in a value copied from own is
// written as '?', since a line break would split its line.
// Empty when letter is no letter, or when mount cannot be written so that a
// read takes it unchanged: empty, not absolute, holding a control character
// (a line break would end the line) or ending in a blank (a read trims it).
std::string InstanceSettingsText(char letter, const std::string& mount, const tSettings& own,
                                 const tLog& own_log);

}  // namespace kelvra
