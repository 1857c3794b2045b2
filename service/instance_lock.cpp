#include "service/instance_lock.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/exit_status.h"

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
    std::fprintf(stderr,
                 "kelvra: another instance already serves %s (it holds %s); nothing was done\n",
                 program_directory.c_str(), path.c_str());
    *exit_status = kExitAlreadyRunning;
  } else {
    // Never a run without the lock: a second instance could then write the
    // same files beside this one.
    std::fprintf(stderr, "kelvra: cannot take the lock %s: %s; nothing was done\n", path.c_str(),
                 LockFailureReason(error).c_str());
    *exit_status = RestartMayCure(error) ? kExitFailure : kExitConfigError;
  }
  std::fflush(stderr);
  return nullptr;
}

}  // namespace kelvra
