#pragma once
// The program's exit statuses. They let systemd (RestartPreventExitStatus=)
// and scripts tell a failure that a restart may cure from one that only
// the administrator can mend. The numbers above 2 are those of sysexits.h.

namespace kelvra {

enum ExitStatus : int {
  kExitOk = 0,
  // A failure a restart may cure: a history file that cannot be written
  // (a full disk), a check that could not measure its drive, a settings
  // file that --check finds unsound.
  kExitFailure = 1,
  // An unknown switch or argument; nothing was touched.
  kExitUsage = 2,
  // A history file the service refuses to read: it does not parse, is too
  // large, or a link or other non-regular file stands in its place.
  kExitDataError = 65,  // EX_DATAERR
  // Another instance already serves this program directory.
  kExitAlreadyRunning = 75,  // EX_TEMPFAIL
  // The settings file cannot be read or created, or holds a value that
  // stops the start (a MIN or MAX that is not a number).
  kExitConfigError = 78,  // EX_CONFIG
};

}  // namespace kelvra
