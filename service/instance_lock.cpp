#include "service/instance_lock.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/exit_status.h"

namespace kelvra {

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
  } else if (error == EACCES || error == EPERM || error == EROFS) {
    return nullptr;
  } else {
    std::fprintf(stderr, "kelvra: cannot take the lock %s: %s; nothing was done\n", path.c_str(),
                 error == ELOOP ? "a symbolic link stands there" : std::strerror(error));
    *exit_status = kExitFailure;
  }
  std::fflush(stderr);
  return nullptr;
}

}  // namespace kelvra
