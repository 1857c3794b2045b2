#pragma once
// The program's exit statuses. They let systemd (RestartPreventExitStatus=)
// and scripts tell a failure that a restart may cure from one that only
// the administrator can mend. The numbers above 2 are those of sysexits.h.

#include <cerrno>

namespace kelvra {

enum ExitStatus : int {
  kExitOk = 0,
  // A failure a restart may cure: a history file that cannot be written
  // (a full disk), a check that could not measure its drive, a settings
  // file that --check finds unsound, a shortage of descriptors, memory or
  // threads, a thread that could not be started.
  kExitFailure = 1,
  // An unknown switch or argument; nothing was touched.
  kExitUsage = 2,
  // A history file the service refuses to read: it does not parse, is too
  // large, the service may not read it, or a link, a mount, a file with
  // other hard links or another non-regular file stands in its place or
  // its path.
  kExitDataError = 65,  // EX_DATAERR
  // Another instance already serves this program directory.
  kExitAlreadyRunning = 75,  // EX_TEMPFAIL
  // The settings file cannot be read (the service may not, or it is no
  // regular file) or created (the directory may not be written), or holds
  // a value that stops the start (a MIN or MAX that is not a number); the
  // instance lock cannot be taken for such a reason.
  kExitConfigError = 78,  // EX_CONFIG
};

// Whether a failed system call's errno is a shortage or a passing fault
// that a restart may cure (no descriptors, memory or threads, an
// input/output error, a full disk), rather than something about the file
// that only the administrator can change: what stands at its name or in
// its path, its permissions, a name too long.
inline bool RestartMayCure(int error) {
  switch (error) {
    case ELOOP:         // a symbolic link at the name or in its path
    case EXDEV:         // a mount crossed, or a name outside the directory
    case EMLINK:        // a file with other hard links
    case EISDIR:        // a directory at the name
    case ENOTDIR:       // a file where a directory belongs
    case EINVAL:        // a FIFO, device or socket at the name
    case ENXIO:         // a device or socket that cannot be opened
    case ENODEV:        // a device without a driver
    case EACCES:        // no permission
    case EPERM:         // not permitted
    case EROFS:         // a read-only file system
    case ENAMETOOLONG:  // a name too long
      return false;
    default:
      return true;
  }
}

}  // namespace kelvra
