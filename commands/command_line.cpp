/*
 * Turns the command line into one action and answers the actions that need no service.
 * ParseCommandLine records every switch, the drive and the values of --directory, --add and
 * --reload, then picks the action by a fixed order of checks. AnswerBeforeStart prints help, the
 * version or a usage error and sets the exit status. UsageText and VersionText build the printed
 * text, and ToApplicationAction narrows the action for the application.
 */
#include "commands/command_line.h"

#include <cstdio>

#include "common/exit_status.h"
#include "identity/app_paths.h"
#include "os/env.h"
#include "os/version_stamp.h"
#include "registry/registry.h"

namespace kelvra {
namespace {

// An empty argument begins with its terminating zero and so is no switch; an absolute path such as
// /srv is one.
bool IsSwitch(const char* argument) { return argument[0] == '/' || argument[0] == '-'; }

// The switch's name in capitals, without its "/", "-" or "--".
std::string SwitchName(const char* argument) {
  const char* name = argument + 1;
  // A second dash is skipped only after "-": "--once" and "/once" both give "ONCE", while "//once"
  // keeps a "/" and matches nothing.
  if (argument[0] == '-' && argument[1] == '-') ++name;
  std::string out(name);
  // Only ASCII letters change, and any value after "=" is upper-cased too, so values are taken
  // again from the argument itself.
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return out;
}

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  // Keeps the trailing slash so a file name can be appended: "/usr/bin/kelvra" gives "/usr/bin/",
  // and a bare name gives "./".
  return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

// Writes text to standard output; false when it could not all be written
// (a full disk or a closed pipe must not look like success).
bool PrintAll(const std::string& text) {
  const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  // The flush must succeed too, because buffered text can still fail to reach its destination.
  return std::fflush(stdout) == 0 && written;
}

}  // namespace

// Switches may come in any order and letter case; every flag is gathered first, and only then is
// one action chosen.
CommandLine ParseCommandLine(int argc, char** argv) {
  CommandLine parsed;
  bool install = false, uninstall = false, once = false, check = false, status = false,
       help = false, version = false, reload = false, reload_without_pid = false, add = false;
  std::string unknown;
  std::string directory_error;
  bool second_drive = false;
  // arguments holds the program name first, so a size above 1 means a drive was already kept.
  if (argc > 0) parsed.arguments.push_back(argv[0]);
  for (int i = 1; i < argc; ++i) {
    // Null entries are passed over, so IsSwitch never sees a null pointer.
    if (argv[i] == nullptr) continue;
    if (!IsSwitch(argv[i])) {
      if (!IsDriveArgument(argv[i])) {
        // Only the first unknown word is kept for the message.
        if (unknown.empty()) unknown = argv[i];
      } else if (parsed.arguments.size() > 1) {
        // A second drive is not kept; it only turns into a usage error below.
        second_drive = true;
      } else {
        parsed.arguments.push_back(argv[i]);
      }
      continue;
    }
    std::string name = SwitchName(argv[i]);
    const size_t equals = name.find('=');
    // Compares the part before "=", or the whole name when there is none: "--directory=/x" gives
    // "DIRECTORY=/X" with equals 9, and that prefix matches.
    if (name.compare(0, equals, "DIRECTORY") == 0) {
      std::string value;
      if (equals != std::string::npos) {
        // Taken from the original argument to keep its case, after its first "=", which is where
        // equals found it.
        value = std::string(argv[i]).substr(std::string(argv[i]).find('=') + 1);
      } else if (i + 1 < argc && argv[i + 1] != nullptr) {
        // The next argument is taken whatever it looks like; one starting with "-" then fails the
        // absolute check below.
        value = argv[++i];
      }
      // The first accepted value stays, and any further --directory is an error.
      if (!parsed.directory.empty()) {
        directory_error = "more than one --directory given";
      } else if (value.empty() || value[0] != '/') {
        directory_error = "--directory needs an absolute directory, such as /var/lib/kelvra/d";
      } else {
        parsed.directory = value;
      }
      continue;
    }
    // The mount point is checked only when the action is chosen, so a missing one is reported
    // there.
    if (name.compare(0, equals, "ADD") == 0) {
      add = true;
      if (equals != std::string::npos) {
        parsed.add_mount = std::string(argv[i]).substr(std::string(argv[i]).find('=') + 1);
      } else if (i + 1 < argc && argv[i + 1] != nullptr) {
        // An absolute path begins with '/', as a switch may: it is taken
        // as the mount point all the same.
        parsed.add_mount = argv[++i];
      }
      continue;
    }
    if (name == "INSTALL") {
      install = true;
    } else if (name == "UNINSTALL") {
      uninstall = true;
    } else if (name == "SILENT") {
      parsed.silent = true;
    } else if (name == "ONCE") {
      once = true;
    } else if (name == "CHECK") {
      check = true;
    } else if (name == "STATUS") {
      status = true;
    } else if (name == "RELOAD") {
      // The process id is kept as text, unchecked, and only when the next argument is not a
      // switch.
      reload = true;
      // The process id follows (ExecReload=kelvra --reload $MAINPID).
      if (i + 1 < argc && argv[i + 1] != nullptr && !IsSwitch(argv[i + 1]))
        parsed.reload_pid = argv[++i];
      else
        reload_without_pid = true;
    } else if (name == "HELP" || name == "H" || name == "?") {
      help = true;
    } else if (name == "VERSION") {
      version = true;
    } else if (unknown.empty()) {
      unknown = argv[i];
    }
  }

  // The checks run in this order, so the first error wins over help and version, and help wins
  // over any clash of actions. "--bogus --help" is a usage error, while "--once --install --help"
  // prints help.
  if (!unknown.empty()) {
    parsed.action = ProgramAction::kUsageError;
    parsed.error = IsSwitch(unknown.c_str())
                       ? "unknown switch '" + unknown + "'"
                       : "unknown argument '" + unknown +
                             "' (a drive is a letter, alone or followed by a colon: D, D: or "
                             "D:\\data)";
  } else if (!directory_error.empty()) {
    parsed.action = ProgramAction::kUsageError;
    parsed.error = directory_error;
  } else if (second_drive) {
    parsed.action = ProgramAction::kUsageError;
    parsed.error = "more than one drive given";
  } else if (help) {
    parsed.action = ProgramAction::kHelp;
  } else if (version) {
    parsed.action = ProgramAction::kVersion;
  } else if (reload && (reload_without_pid || once || check || status || install || uninstall ||
                        parsed.arguments.size() > 1)) {
    parsed.action = ProgramAction::kUsageError;
    // A missing process id is named before any clash.
    parsed.error = reload_without_pid ? "--reload needs the service's process id"
                                      : "--reload stands alone with the service's process id";
  } else if (reload) {
    parsed.action = ProgramAction::kReload;
  } else if (add && (parsed.add_mount.empty() || parsed.add_mount[0] != '/' || once || check ||
                     status || install || uninstall || parsed.arguments.size() > 1)) {
    parsed.action = ProgramAction::kUsageError;
    parsed.error = parsed.add_mount.empty() || parsed.add_mount[0] != '/'
                       ? "--add needs the mount point of a file system, such as /srv"
                       : "--add stands alone with the mount point";
  } else if (add) {
    parsed.action = ProgramAction::kAdd;
  } else if (once && (install || uninstall)) {
    parsed.action = ProgramAction::kUsageError;
    parsed.error = "--once cannot be combined with install or uninstall";
  } else if (check && (once || install || uninstall)) {
    parsed.action = ProgramAction::kUsageError;
    parsed.error = "--check cannot be combined with --once, install or uninstall";
  } else if (status && (check || once || install || uninstall)) {
    parsed.action = ProgramAction::kUsageError;
    parsed.error = "--status cannot be combined with --check, --once, install or uninstall";
  } else if (check) {
    parsed.action = ProgramAction::kCheck;
  } else if (status) {
    parsed.action = ProgramAction::kStatus;
  } else if (install) {
    parsed.action = ProgramAction::kInstall;
  } else if (uninstall) {
    parsed.action = ProgramAction::kUninstall;
  } else if (once) {
    parsed.action = ProgramAction::kOnce;
  }
  return parsed;
}

// Accepts a letter alone or a letter followed by a colon: "d", "D:" and "D:\data" pass, while
// "data" fails on its second character and "1:" on its first.
bool IsDriveArgument(const std::string& argument) {
  if (argument.empty()) return false;
  const char letter = argument[0];
  if (!((letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z'))) return false;
  // What follows the colon is a path on that drive; the drive is the letter.
  return argument.size() == 1 || argument[1] == ':';
}

// Only install and uninstall keep their own meaning; every other action, --once and --check
// included, maps to kServe.
ApplicationAction ToApplicationAction(ProgramAction action) {
  switch (action) {
    case ProgramAction::kInstall:
      return ApplicationAction::kInstall;
    case ProgramAction::kUninstall:
      return ApplicationAction::kUninstall;
    default:
      return ApplicationAction::kServe;
  }
}

// packaged_unit decides the install lines, the service name shown, the path of the --add settings
// file and the extra manual page. An empty readme_path leaves the README out.
std::string UsageText(const std::string& program_directory, const std::string& readme_path,
                      const std::string& packaged_unit) {
  // The packaged program's unit comes with the package, so its -install
  // and -uninstall leave units alone and only record or remove the
  // registry entry.
  const std::string install_lines =
      packaged_unit.empty()
          ? "  -install      write and enable the systemd unit KelvraService.service and\n"
            "                record the service in its registry (" +
                RegistryRootDir() +
                ")\n"
                "  -uninstall    disable and remove the unit and the registry entry\n"
          : "  -install      record the service in its registry (" + RegistryRootDir() +
                "),\n"
                "                as installing the package does; the unit " +
                packaged_unit +
                " comes\n"
                "                with the package, so no unit is written or enabled\n"
                "  -uninstall    remove the registry entry; the unit stays with the package\n";
  return "Usage: kelvra [DRIVE] [SWITCH]...\n"
         "Watches how full the drives are: every five minutes it measures its drive\n"
         "and the drive of each instance directory a-z under the program directory,\n"
         "keeps the day's figures and the daily averages, draws a usage chart and\n"
         "logs a status line for each.\n"
         "\n"
         "  (no switch)   serve as the service " +
         (packaged_unit.empty() ? std::string("KelvraService") : packaged_unit) +
         " in the foreground, as\n"
         "                systemd starts it; SIGTERM or SIGINT stop it\n"
         "  --once        run one check now, print its status line and exit;\n"
         "                status 1, with the reason, when the drive could not be\n"
         "                measured (no file of the check is written) or the check failed\n"
         "  --check       read Kelvra.dat as the service would and show every unknown\n"
         "                key, every rejected value and the settings in effect;\n"
         "                status 0 when sound (a reload applies only such a file),\n"
         "                1 otherwise; writes nothing\n"
         "  --status      show the last check of each drive served here (this one and\n"
         "                each instance directory a-z under it: used, size, percentage,\n"
         "                when), the forecasts and the alerts that hold, beside the\n"
         "                running services; status 1 when a last check is older than\n"
         "                10 minutes, missing or measured nothing; writes nothing\n"
         "  --reload PID  ask the running service PID to read Kelvra.dat again and\n"
         "                wait for its answer: status 0 when it applied the file, 1\n"
         "                when it refused it (the settings in use stay) or gave none;\n"
         "                it also takes up drives added since\n"
         "  --add MOUNTPOINT\n"
         "                watch the file system mounted at MOUNTPOINT as a drive of\n"
         "                its own: gives it the next free letter, writes its settings\n"
         "                file (" +
         (packaged_unit.empty() ? std::string("the instance directory <letter>/ here")
                                : std::string("/etc/kelvra/<letter>/Kelvra.dat")) +
         ") and\n"
         "                says what comes next; refuses one that is watched already\n" +
         install_lines +
         "  -silent       with -install or -uninstall: no message on success\n"
         "  --directory DIR\n"
         "                use DIR (absolute, existing) as the program directory of\n"
         "                one drive alone, served by a process of its own; its\n"
         "                metrics file is then kelvra_<drive>.prom\n"
         "  -h, --help    show this help and exit\n"
         "  --version     show the name and version and exit\n"
         "  DRIVE         letter of the drive to measure instead of the Drive setting,\n"
         "                alone or followed by a colon and anything after it: d, D:,\n"
         "                D:\\data or d:/data all name drive D (C is the root file\n"
         "                system); any other word is refused. Another drive than the\n"
         "                setting's keeps its own files D.log, D.avg, D.jpg, D.prom,\n"
         "                D.html, D.alerts\n"
         "Switches begin with \"/\", \"-\" or \"--\", in any letter case.\n"
         "Exit status: 0 done, 1 failure, 2 usage error, 65 history file refused,\n"
         "75 another instance serves the program directory, 78 settings unusable.\n"
         "\n"
         "Program directory (current while it runs): " +
         program_directory +
         "\n"
         "  Kelvra.dat              settings, created with defaults at the first start\n"
         "  KELVRA.RING, C.avg      the day's figures and the daily averages\n"
         "  kelvra.lock             held while the service or a check runs\n"
         "  kelvra.alerts           the alerts that hold, with an alert key on\n"
         "  KELVRA.JPG              the usage chart\n"
         "  WOLTRAX-yyyymmdd.CSV    the day's log\n"
         "  kelvra.prom             metrics for Prometheus, with Metrics:Yes\n"
         "  index.html              status page, with StatusPage:Yes\n"
         "  kelvra.status           summary of the page's check, with StatusPage:Yes\n"
         "  overview.html           every drive served here, with StatusPage:Yes\n"
         "  dosdevices/             links from drive letters (d:) to mount points\n"
         "  scrap.txt, debug.txt, EXCEPTION-WOLTRAX-*.XML, Exception.txt\n"
         "                          working and diagnostic files\n"
         "\n"
         "Documentation: man kelvra" +
         // The package installs the manual pages; a copy by hand has none.
         (packaged_unit.empty() ? std::string() : ", man Kelvra.dat (the settings)") +
         (readme_path.empty() ? std::string() : "; " + readme_path) + "\n";
}

std::string VersionText() {
  const auto v = BuildVersion();
  return "Kelvra " + std::to_string(v[0]) + "." + std::to_string(v[1]) + "." +
         std::to_string(v[2]) + "." + std::to_string(v[3]) + "\n";
}

// True when the action is answered here and the process should end with *exit_status. False, with
// *exit_status untouched, for every action that needs the service.
bool AnswerBeforeStart(const CommandLine& command_line, const std::string& packaged_unit,
                       int* exit_status) {
  switch (command_line.action) {
    case ProgramAction::kHelp: {
      // The README is the one installed beside the executable, which a
      // packaged copy keeps apart from its program directory.
      const std::string readme = DirectoryOf(GetEnv()->ExecutablePath()) + "README.md";
      // The README is offered only when it is a regular file.
      const bool has_readme = GetEnv()->GetFileType(readme, true) == FileType::kRegular;
      *exit_status =
          PrintAll(UsageText(GetAppPath(""), has_readme ? readme : std::string(), packaged_unit))
              ? kExitOk
              : kExitFailure;
      return true;
    }
    case ProgramAction::kVersion:
      *exit_status = PrintAll(VersionText()) ? kExitOk : kExitFailure;
      return true;
    case ProgramAction::kUsageError:
      // Usage errors go to standard error, with a pointer to --help.
      std::fprintf(stderr, "kelvra: %s\nTry 'kelvra --help'.\n", command_line.error.c_str());
      *exit_status = kExitUsage;
      return true;
    default:
      return false;
  }
}

}  // namespace kelvra
