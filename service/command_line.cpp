/*
 * Turns argv into a CommandLine. Plain words are kept as arguments, with argv[0] first; switches
 * are matched by their capitalised name; then one action is chosen by precedence.
 * AnswerBeforeStart handles help, version and usage errors by printing and setting the exit
 * status, so the caller starts work only when it answers false. ToApplicationAction maps whatever
 * remains to what the application runs.
 */
#include "service/command_line.h"

#include <cstdio>

#include "os/env.h"
#include "os/version_stamp.h"
#include "support/app_paths.h"

namespace kelvra {
namespace {

// An empty argument counts as a plain word, because its first character is the terminator.
bool IsSwitch(const char* argument) { return argument[0] == '/' || argument[0] == '-'; }

// The switch's name in capitals, without its "/", "-" or "--".
std::string SwitchName(const char* argument) {
  const char* name = argument + 1;
  // Only a leading "--" drops two characters, so "--HELP", "-help" and "/Help" all give "HELP"; a
  // lone "-" or "--" gives an empty name and is treated as unknown.
  if (argument[0] == '-' && argument[1] == '-') ++name;
  std::string out(name);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return out;
}

// Writes text to standard output; false when it could not all be written
// (a full disk or a closed pipe must not look like success).
bool PrintAll(const std::string& text) {
  const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  // The flush runs even after a short write, and both must succeed for true.
  return std::fflush(stdout) == 0 && written;
}

}  // namespace

CommandLine ParseCommandLine(int argc, char** argv) {
  CommandLine parsed;
  bool install = false, uninstall = false, once = false, help = false, version = false;
  std::string unknown;
  if (argc > 0) parsed.arguments.push_back(argv[0]);
  for (int i = 1; i < argc; ++i) {
    if (argv[i] == nullptr) continue;
    if (!IsSwitch(argv[i])) {
      parsed.arguments.push_back(argv[i]);
      continue;
    }
    const std::string name = SwitchName(argv[i]);
    if (name == "INSTALL") {
      install = true;
    } else if (name == "UNINSTALL") {
      uninstall = true;
    } else if (name == "SILENT") {
      parsed.silent = true;
    } else if (name == "ONCE") {
      once = true;
    } else if (name == "HELP" || name == "H" || name == "?") {
      help = true;
    } else if (name == "VERSION") {
      version = true;
    } else if (unknown.empty()) {
      unknown = argv[i];
    }
  }

  // Precedence: an unknown switch beats everything, then help, then version; --once together with
  // install or uninstall is an error; install wins when both install and uninstall are given;
  // without any of these the action stays as CommandLine sets it.
  if (!unknown.empty()) {
    parsed.action = ProgramAction::kUsageError;
    parsed.error = "unknown switch '" + unknown + "'";
  } else if (help) {
    parsed.action = ProgramAction::kHelp;
  } else if (version) {
    parsed.action = ProgramAction::kVersion;
  } else if (once && (install || uninstall)) {
    parsed.action = ProgramAction::kUsageError;
    parsed.error = "--once cannot be combined with install or uninstall";
  } else if (install) {
    parsed.action = ProgramAction::kInstall;
  } else if (uninstall) {
    parsed.action = ProgramAction::kUninstall;
  } else if (once) {
    parsed.action = ProgramAction::kOnce;
  }
  return parsed;
}

ApplicationAction ToApplicationAction(ProgramAction action) {
  switch (action) {
    case ProgramAction::kInstall:
      return ApplicationAction::kInstall;
    case ProgramAction::kUninstall:
      return ApplicationAction::kUninstall;
    // Every other action, including kOnce and the ones answered before start, maps to kServe.
    default:
      return ApplicationAction::kServe;
  }
}

std::string UsageText(const std::string& program_directory) {
  return "Usage: kelvra [DRIVE] [SWITCH]...\n"
         "Watches how full one drive is: every five minutes it measures the drive,\n"
         "keeps the day's figures and the daily averages, draws a usage chart and\n"
         "logs a status line.\n"
         "\n"
         "  (no switch)   serve as the service KelvraService in the foreground, as\n"
         "                systemd starts it; SIGTERM or SIGINT stop it\n"
         "  --once        run one check now, print its status line and exit\n"
         "                (status 1 on an error)\n"
         "  -install      install and enable the systemd unit KelvraService.service\n"
         "  -uninstall    disable and remove the unit\n"
         "  -silent       with -install or -uninstall: no message on success\n"
         "  -h, --help    show this help and exit\n"
         "  --version     show the name and version and exit\n"
         "  DRIVE         letter of the drive to measure instead of the Drive setting\n"
         "                (C is the root file system)\n"
         "Switches begin with \"/\", \"-\" or \"--\", in any letter case.\n"
         "\n"
         "Program directory (current while it runs): " +
         program_directory +
         "\n"
         "  Kelvra.dat              settings, created with defaults at the first start\n"
         "  KELVRA.RING, C.avg      the day's figures and the daily averages\n"
         "  KELVRA.JPG              the usage chart\n"
         "  WOLTRAX-yyyymmdd.CSV    the day's log\n"
         "  dosdevices/             links from drive letters (d:) to mount points\n"
         "  scrap.txt, debug.txt, EXCEPTION-WOLTRAX-*.XML, Exception.txt\n"
         "                          working and diagnostic files\n"
         "\n"
         "More in " +
         program_directory + "README.md\n";
}

std::string VersionText() {
  const auto v = BuildVersion();
  return "Kelvra " + std::to_string(v[0]) + "." + std::to_string(v[1]) + "." +
         std::to_string(v[2]) + "." + std::to_string(v[3]) + "\n";
}

bool AnswerBeforeStart(const CommandLine& command_line, int* exit_status) {
  switch (command_line.action) {
    // Help and version give exit status 1 when standard output could not take the whole text.
    case ProgramAction::kHelp:
      *exit_status = PrintAll(UsageText(GetAppPath(""))) ? 0 : 1;
      return true;
    case ProgramAction::kVersion:
      *exit_status = PrintAll(VersionText()) ? 0 : 1;
      return true;
    case ProgramAction::kUsageError:
      // Usage errors go to standard error with exit status 2.
      std::fprintf(stderr, "kelvra: %s\nTry 'kelvra --help'.\n", command_line.error.c_str());
      *exit_status = 2;
      return true;
    // A false answer leaves exit_status untouched, and the caller goes on to run the action.
    default:
      return false;
  }
}

}  // namespace kelvra
