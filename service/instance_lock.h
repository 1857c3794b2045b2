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
// ends. Otherwise prints why on standard error, returns null and sets
// *exit_status: kExitAlreadyRunning when another process holds it;
// kExitConfigError when what stands at the lock's name (a link, a
// directory, a FIFO or another non-regular file, a mount) or the
// permissions keep it from being opened, which a restart would meet again;
// kExitFailure for a shortage a restart may cure (no descriptors, no
// memory). The open never blocks, and there is no run without the lock.
std::unique_ptr<FileLock> TakeInstanceLock(const std::string& program_directory, int* exit_status);

}  // namespace kelvra
