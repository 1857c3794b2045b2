#pragma once
// --add MOUNTPOINT: a drive of its own for the file system mounted there.

#include <string>

namespace kelvra {

// Gives the file system mounted at mount_point (absolute) a drive of its
// own, as the AllFileSystems setting would: the next free letter from D
// up, and a complete settings file for it (from the program directory's
// own settings, with MountRequired:Yes and a SyslogTrap of at least 3), in
// the package in /etc/kelvra/<letter>/Kelvra.dat, else in the instance
// directory <letter>/ of the program directory; then prints the letter,
// where its settings are and how the running service takes it up. Refuses,
// with status 1 and the reason on standard error, a directory where no file
// system is mounted, a file system that a drive watches already, settings
// of the program directory that cannot be read, and running out of letters.
// Touches nothing of a drive's directory in the package. Returns the exit
// status.
int RunAdd(const std::string& mount_point);

}  // namespace kelvra
