#include "commands/run_once.h"

#include <cstdio>
#include <exception>
#include <string>

#include "common/errors.h"
#include "common/exit_status.h"
#include "pass/check_pass.h"
#include "settings/settings.h"

namespace kelvra {

int RunOnce(TKelvraService& module) {
  // The module already reported its creation error; a settings file that
  // does not load must still fail the run, so the pass does not run on
  // half-loaded settings.
  if (!module.CreateError().empty()) return kExitFailure;
  WatchedDrive& drive = *module.Drive(0);
  std::string status_line;
  std::string unmeasured;
  try {
    status_line = DoItAll(drive, false, false, &unmeasured, UnmeasuredDrive::kStop);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kelvra: the check failed: %s: %s\n", ClassNameOf(e), e.what());
    return kExitFailure;
  } catch (...) {
    std::fprintf(stderr, "kelvra: the check failed: unknown error\n");
    return kExitFailure;
  }
  // A figure of 0 from a drive that was never measured must not pass for
  // an empty drive: the pass stopped before filing it or writing any file,
  // nothing is printed as its status and the run fails.
  if (!unmeasured.empty()) {
    std::fprintf(stderr, "kelvra: drive '%s' could not be measured: %s\n",
                 drive.Settings.Drive.c_str(), unmeasured.c_str());
    return kExitFailure;
  }
  if (status_line.empty()) {
    std::fprintf(stderr, "kelvra: no drive to check: set Drive in Kelvra.dat or name one\n");
    return kExitFailure;
  }
  status_line += '\n';
  const bool written =
      std::fwrite(status_line.data(), 1, status_line.size(), stdout) == status_line.size();
  return std::fflush(stdout) == 0 && written ? kExitOk : kExitFailure;
}

}  // namespace kelvra
