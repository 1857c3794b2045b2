#pragma once
// Where the program lives: its own directory and the paths registered for
// programs under App Paths.

#include <string>

namespace kelvra {

// The program directory with a trailing separator; also makes it the
// current directory (failure to do so is ignored).
std::string GetAppDir();

// Makes dir the program directory in place of the executable's directory
// (the packaged service keeps its data apart from its executable); an
// empty dir restores the executable's directory. main calls it before
// anything asks for the directory. Not thread-safe.
void SetBuiltInProgramDir(const std::string& dir);

// Marks the program directory as one named on the command line: the
// process is one instance among several, and names the files others read
// from one place (its metrics) after its drive. main calls it, after
// SetBuiltInProgramDir; false again restores the single service.
void SetInstanceDirectory(bool instance);
bool IsInstanceDirectory();

// The directory where the package keeps the administrator's settings of
// the instance drives, one folder a drive named by its lower-case letter
// ("/etc/kelvra", with /etc/kelvra/d/Kelvra.dat for drive D); empty for a
// copy installed by hand, whose instances keep theirs in their own
// directories. main calls it before anything asks. Not thread-safe.
void SetPackagedSettingsDir(const std::string& dir);
const std::string& PackagedSettingsDir();

// With an empty name: the program directory with a trailing separator: the
// one SetBuiltInProgramDir gave, else the executable's directory.
// With a name: the path registered for that program under App Paths.
std::string GetAppPath(const std::string& name);

// The path registered for a program under App Paths (registry); empty when
// the key or value is missing.
std::string GetRegisteredAppPath(const std::string& name);

}  // namespace kelvra
