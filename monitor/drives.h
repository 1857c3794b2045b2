#pragma once
// Drive letters on Linux. A drive letter names a directory: the folder
// "dosdevices" in the program's directory may hold symbolic links named
// like "d:" (either case) that point at mount points; without a link, C is
// the root file system. Drive number 0 is the current directory's file
// system. Any other letter addresses nothing.

#include <cstdint>
#include <string>

#include "os/env.h"

namespace kelvra {

// How long the query of a drive's size and free space may take.
constexpr uint32_t kDriveQueryTimeoutMs = 5000;

// The character code of the first character of drive minus 64, so "C"
// gives 3; an empty text counts as the code 0.
int32_t DriveNumber(const std::string& drive);

// The directory a drive number addresses, by its low 8 bits: 0 is the
// current directory ("."), 1 to 26 are the letters A to Z. Empty when the
// number addresses no directory. Looks at the link's own entry only, never
// at what it points to, so a dead mount behind it cannot stall the call.
std::string DriveDirectory(int32_t drive_number);

// Total size and free space (the bytes the service's account may use) of
// the file system of a drive, in bytes, queried once; -1 for both when the
// drive cannot be queried. The query runs on a worker thread of the drive's
// directory and is waited for up to kDriveQueryTimeoutMs. When it does not
// answer in time, or an earlier query of the same directory still hangs (no
// second one is started then), both are -1 and event 30002 names the drive
// (drive_text, as the settings give it) and its directory. Never raises.
// Service thread.
DiskSpace QueryDriveSpace(const std::string& drive_text, int32_t drive_number);

// Blocks until no query of any drive runs.
void WaitForDriveQueriesForTesting();

}  // namespace kelvra
