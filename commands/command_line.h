#pragma once
// The program's command line. Switches begin with "/", "-" or "--" and are
// matched without regard to letter case; an argument that is not a switch
// names the drive to measure, and must be a drive letter, alone or followed
// by a colon and anything after it: "D", "d:", "D:\data", "d:/data" and
// "D:data" all name drive D. Any other word (a command such as "status") is
// refused, so it is never taken for drive S.

#include <string>
#include <vector>

#include "host/service_application.h"

namespace kelvra {

enum class ProgramAction {
  kServe,       // no switch: serve the service in the foreground
  kOnce,        // --once: one check pass in the foreground
  kCheck,       // --check: read the settings file and report on it
  kStatus,      // --status: show the last check, read-only
  kReload,      // --reload PID: ask the service to read its settings again, wait for its answer
  kAdd,         // --add MOUNTPOINT: give a file system a drive of its own
  kInstall,     // install: register the service
  kUninstall,   // uninstall: remove the registration
  kHelp,        // --help, -h
  kVersion,     // --version
  kUsageError,  // an unknown switch or switches that exclude each other
};

struct CommandLine {
  ProgramAction action = ProgramAction::kServe;
  bool silent = false;  // no success message for install and uninstall
  // The program name and every argument that is not a switch, in order:
  // what the rest of the program sees as its command line. Points into
  // the argv given to ParseCommandLine.
  std::vector<char*> arguments;
  std::string error;       // kUsageError: what is wrong, for the user
  std::string reload_pid;  // kReload: the argument after --reload
  std::string add_mount;   // kAdd: the argument after --add (or its text after "=")
  // --directory DIR (or --directory=DIR): the program directory to use in
  // place of the built-in or the executable's one; absolute. Empty when
  // not given.
  std::string directory;
};

// Reads argv[1..argc-1]. An unknown switch, an argument that is not a
// drive letter, or a second drive is a usage error, whatever else is given;
// then help wins over version; "install" wins over "uninstall" whatever
// their order; "once", "check" or "status" with any other action is a usage
// error. "reload" takes the next argument as the service's process id and
// stands alone. "--directory" takes the next argument (or the text after
// "=") as an absolute directory; a relative or missing one, or a second
// one, is a usage error. Whether it exists is for the caller to judge.
CommandLine ParseCommandLine(int argc, char** argv);

// What the service application does for an action it is given: install,
// uninstall, or else serve.
ApplicationAction ToApplicationAction(ProgramAction action);

// True when argument names a drive: one letter A to Z in either case, alone
// or followed by a colon and anything after it (a path on that drive).
bool IsDriveArgument(const std::string& argument);

// How to use the program: the switches, the program directory and what
// lives there, and where the documentation is: the manual page, and the
// README when readme_path (beside the executable) is not empty.
// program_directory ends with "/". packaged_unit is the unit the package
// brings (empty for a copy installed by hand), which tells what -install
// and -uninstall do.
std::string UsageText(const std::string& program_directory, const std::string& readme_path,
                      const std::string& packaged_unit);

// "Kelvra" and the four-part version of this build, with a line end.
std::string VersionText();

// Answers help, version and usage errors on standard output or standard
// error, touching nothing else; the help of a packaged program (its unit
// packaged_unit, empty for a copy installed by hand) tells what its
// -install does. Returns true, with the exit status (0, or kExitUsage for
// a usage error), when the command line asks for nothing more.
bool AnswerBeforeStart(const CommandLine& command_line, const std::string& packaged_unit,
                       int* exit_status);

}  // namespace kelvra
