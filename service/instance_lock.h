#pragma once
// One instance per program directory: the service and --once hold an
// exclusive lock on "kelvra.lock" there for as long as they run, so that a
// second one never writes the same ring, logs or datagrams beside it.

#include <memory>
#include <string>

#include "os/env.h"

namespace kelvra {

extern const char kInstanceLockFileName[];  // "kelvra.lock"

// Takes the lock of program_directory (ending with "/") before anything is
// written. On success returns it, held until it is destroyed or the process
// ends. When another process holds it, prints why on standard error, sets
// *exit_status to kExitAlreadyRunning and returns null; when a link or
// another non-regular file stands at the lock's name, or it cannot be
// opened for a reason other than a directory the process may not write,
// prints why and sets kExitFailure. In a directory it may not write (so it
// cannot write anything else there either), goes on without a lock: returns
// null with *exit_status kExitOk.
std::unique_ptr<FileLock> TakeInstanceLock(const std::string& program_directory, int* exit_status);

}  // namespace kelvra
