#include "service/instance_lock.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/exit_status.h"
#include "report/journal.h"

namespace kelvra {
namespace {

// Why the lock file could not be opened or locked, for the message.
std::string LockFailureReason(int error) {
  switch (error) {
    case ELOOP:
      return "a symbolic link stands there";
    case EISDIR:
      return "a directory stands there";
    case EINVAL:
      return "something other than a regular file stands there";
    case EXDEV:
      return "another file system is mounted there";
    case EACCES:
    case EPERM:
      return std::string(std::strerror(error)) +
             " (run it as the user the program directory belongs to)";
    default:
      return std::strerror(error);
  }
}

}  // namespace

const char kInstanceLockFileName[] = "kelvra.lock";

std::unique_ptr<FileLock> TakeInstanceLock(const std::string& program_directory, int* exit_status) {
  const std::string path = program_directory + kInstanceLockFileName;
  *exit_status = kExitOk;
  std::unique_ptr<FileLock> lock = GetEnv()->TryLockFile(path);
  if (lock) return lock;
  const int error = errno;
  if (error == EWOULDBLOCK) {
    WriteJournalLine(kJournalError, "kelvra: another instance already serves " +
                                        program_directory + " (it holds " + path +
                                        "); nothing was done");
    *exit_status = kExitAlreadyRunning;
  } else {
    // Never a run without the lock: a second instance could then write the
    // same files beside this one.
    WriteJournalLine(kJournalError, "kelvra: cannot take the lock " + path + ": " +
                                        LockFailureReason(error) + "; nothing was done");
    *exit_status = RestartMayCure(error) ? kExitFailure : kExitConfigError;
  }
  return nullptr;
}

}  // namespace kelvra
