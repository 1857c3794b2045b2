#pragma once
// --check: the administrator's look at a settings file before the service
// reads it.

#include <string>

namespace kelvra {

// Reads Kelvra.dat in the program directory as a start reads it (the
// defaults a start would write when it is missing) and prints on standard
// output every line that no key takes, every value refused (the cases of
// event 30102, a MIN or MAX that is not an integer), a drive that addresses
// nothing, and the settings in effect, with drive_argument (a command-line
// drive, or empty) applied as a pass applies it. Creates, writes, sends and
// logs nothing and takes no lock. Returns kExitOk when nothing was found,
// else kExitFailure. Main thread.
int RunCheck(const std::string& drive_argument);

}  // namespace kelvra
