#pragma once
// --check: the administrator's look at a settings file before the service
// reads it.

#include <string>

namespace kelvra {

// Reads Kelvra.dat in the program directory as a start finds and reads it
// (the defaults a start would write when nothing stands there), judged as
// a start and a reload judge it (JudgeSettingsFile), and prints on standard
// output every problem: a file a start cannot use (a directory, a link that
// points nowhere, a FIFO, too large), one that holds no setting, every line
// that no key takes (a byte-order mark before a key included), every value
// refused (the cases of event 30102, a MIN or MAX that is not an integer),
// no drive or one that addresses nothing; then the settings in effect (none
// for a file a start cannot use), with drive_argument (a command-line
// drive, or empty) applied as a pass applies it. Every value from the file
// is shown cleaned of control characters, as the log lines show it.
// Creates, writes, sends and logs nothing and takes no lock. Returns
// kExitOk when nothing was found (a reload would apply the file), else
// kExitFailure. Main thread.
int RunCheck(const std::string& drive_argument);

}  // namespace kelvra
