#pragma once
// Where the program lives: its own directory and the paths registered for
// programs under App Paths.

#include <string>

namespace kelvra {

// The executable's directory with a trailing separator; also makes it the
// current directory (failure to do so is ignored).
std::string GetAppDir();

// With an empty name: the executable's directory with a trailing separator.
// With a name: the path registered for that program under App Paths.
std::string GetAppPath(const std::string& name);

// The path registered for a program under App Paths (registry); empty when
// the key or value is missing.
std::string GetRegisteredAppPath(const std::string& name);

}  // namespace kelvra
