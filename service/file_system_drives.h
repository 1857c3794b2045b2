#pragma once
// Drives for file systems: which letters are taken under the program
// directory, which file systems its drives already watch, and the settings
// file of a new instance drive for a file system (kelvra --add, and the
// AllFileSystems setting).

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "identity/global_settings.h"
#include "pass/watched_drive.h"
#include "settings/settings.h"

namespace kelvra {

// The letters a to z (index 0 is a) that a new drive may not take: the
// program directory's own drive (own_drive, either case), every entry of
// the program directory named by a lower-case letter (whatever it is), and,
// in the package, every folder of PackagedSettingsDir() so named. A and B
// are never given out.
std::array<bool, 26> TakenLetters(const std::string& own_drive);

// The first letter from d up that is not taken, in lower case; 0 when all
// are.
char NextFreeLetter(const std::array<bool, 26>& taken);

// The device of the file system mounted at mount_point itself; empty when
// nothing is mounted there.
std::string DeviceMountedAt(const std::string& mountinfo, const std::string& mount_point);

// The mount point of the file system that drive measures (its Mount, its
// dosdevices link, or / for C), as the mount table names it; empty when it
// addresses no directory.
std::string WatchedMountPoint(WatchedDrive& drive);

// The drives of the instance directories under the program directory (the
// current one), their settings read as a start reads them but nothing
// written; for a look at what they watch. With without_links, a settings
// file in an instance directory is read only as the service's own file
// (SettingsPlace::WithoutLinks); one kept in /etc by the package as it is.
// The letters in skip (index 0 is a), drives the caller holds already, are
// left out and not read.
std::vector<std::unique_ptr<WatchedDrive>> ReadInstanceDrives(
    bool without_links, const std::array<bool, 26>& skip = {});

// Where an administrator's settings file of a new instance drive goes: in
// the package PackagedSettingsDir()/<letter>/Kelvra.dat (the service reads
// it there), else <letter>/Kelvra.dat in the program directory (the
// current one).
std::string AdministratorSettingsFile(char letter);

// Writes the settings of a new instance drive letter that watches the file
// system mounted at mount (InstanceSettingsText from own and own_log) to
// file, making its folder. Refuses to replace
// anything that stands there already. False, with *error said, when it
// cannot.
bool WriteNewInstanceSettings(char letter, const std::string& mount, const tSettings& own,
                              const tLog& own_log, const std::string& file, std::string* error);

}  // namespace kelvra
