// The process entry: answers help, version and usage errors before anything
// else, checks the operating system, creates the service module (which runs
// ServiceCreate) and runs one check pass or the service application.

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "common/errors.h"
#include "common/exit_status.h"
#include "host/reload_answer.h"
#include "host/service_application.h"
#include "identity/app_paths.h"
#include "identity/service_names.h"
#include "os/env.h"
#include "os/memory_tuning.h"
#include "report/journal.h"
#include "commands/command_line.h"
#include "service/instance_lock.h"
#include "service/kelvra_service.h"
#include "commands/run_add.h"
#include "commands/run_check.h"
#include "commands/run_once.h"
#include "commands/run_status.h"
#include "service/service_registry.h"
#include "settings/settings.h"

namespace {

int RunProgram(int argc, char** argv) {
  // Before anything else: a stop or pause that comes while the process
  // starts then waits for the service instead of ending or stopping it.
  kelvra::BlockServiceSignals();
  kelvra::ReturnFreedMemoryPromptly();
#ifdef KELVRA_PROGRAM_DIR
  // The packaged build keeps its data in a directory of its own, apart
  // from the executable; help and --once then name and use it too.
  kelvra::SetBuiltInProgramDir(KELVRA_PROGRAM_DIR);
#endif
#ifdef KELVRA_SETTINGS_DIR
  // The settings of its further drives lie in /etc, where root keeps them.
  kelvra::SetPackagedSettingsDir(KELVRA_SETTINGS_DIR);
#endif
  // The packaged build brings its unit with the package.
#ifdef KELVRA_PACKAGED_UNIT
  const std::string packaged_unit = KELVRA_PACKAGED_UNIT;
#else
  const std::string packaged_unit;
#endif
  const kelvra::CommandLine command_line = kelvra::ParseCommandLine(argc, argv);
  if (!command_line.directory.empty() &&
      command_line.action != kelvra::ProgramAction::kUsageError) {
    // One instance among several: its own program directory, registry and
    // metrics file name, and a new settings file names its drive.
    if (kelvra::GetEnv()->GetFileType(command_line.directory, true) !=
        kelvra::FileType::kDirectory) {
      std::fprintf(stderr, "kelvra: --directory %s: no such directory\nTry 'kelvra --help'.\n",
                   command_line.directory.c_str());
      return kelvra::kExitUsage;
    }
    kelvra::SetBuiltInProgramDir(command_line.directory);
    kelvra::SetInstanceDirectory(true);
    const char* root = std::getenv("KELVRA_REGISTRY_ROOT");
    if (root == nullptr || *root == '\0')
      ::setenv("KELVRA_REGISTRY_ROOT", (kelvra::GetAppPath("") + "registry").c_str(), 1);
  }
  int exit_status = 0;
  if (kelvra::AnswerBeforeStart(command_line, packaged_unit, &exit_status)) return exit_status;
  // The rest of the program sees only the arguments that are not switches,
  // so the first of them names the drive.
  std::vector<char*> arguments = command_line.arguments;
  kelvra::SetCommandLine(static_cast<int>(arguments.size()), arguments.data());
  // The client of a reload touches nothing of the program directory: it
  // signals the service and waits for its answer.
  if (command_line.action == kelvra::ProgramAction::kReload)
    return kelvra::RunReloadClient(command_line.reload_pid);
  if (command_line.action == kelvra::ProgramAction::kAdd)
    return kelvra::RunAdd(command_line.add_mount);
  if (command_line.action == kelvra::ProgramAction::kCheck)
    return kelvra::RunCheck(kelvra::GetEnv()->ParamStr(1));
  // Read-only beside a running service: no lock, no module, no registry.
  if (command_line.action == kelvra::ProgramAction::kStatus)
    return kelvra::RunStatus(kelvra::GetEnv()->ParamStr(1));
  std::string os_version;
  if (!kelvra::GetEnv()->OsVersion(&os_version)) {
    kelvra::WriteJournalLine(kelvra::kJournalError, "Can't get the Windows version");
    return kelvra::kExitFailure;
  }
  // Serving and --once write; installing and removing run beside a
  // serving instance (a package upgrade), so only the first two lock.
  std::unique_ptr<kelvra::FileLock> instance_lock;
  if (command_line.action == kelvra::ProgramAction::kServe ||
      command_line.action == kelvra::ProgramAction::kOnce) {
    // In the program directory, which the packaged copy keeps apart from
    // its executable.
    int lock_status = kelvra::kExitOk;
    instance_lock = kelvra::TakeInstanceLock(kelvra::GetAppPath(""), &lock_status);
    if (lock_status != kelvra::kExitOk) return lock_status;
  }
  kelvra::TKelvraService module;
  if (command_line.action == kelvra::ProgramAction::kOnce) return kelvra::RunOnce(module);
  kelvra::ServiceProperties properties{kelvra::kServiceName, kelvra::kServiceDisplayName, ""};
  properties.packaged_unit = packaged_unit;
  kelvra::InstallHooks hooks;
  hooks.install = [](const std::string& executable, std::string* error) {
    return kelvra::RegisterServiceKey(executable, error);
  };
  hooks.uninstall = [](std::string* error) { return kelvra::RemoveServiceKey(error); };
  // Start-up is over: its code need not stay resident while the service runs.
  kelvra::ReleaseStartUpPages();
  return kelvra::RunServiceApplication(kelvra::ToApplicationAction(command_line.action),
                                       command_line.silent, properties, module, hooks);
}

}  // namespace

int main(int argc, char** argv) {
  // What the parts do not answer themselves (no memory at start, say) ends
  // the run with a word and the failure status, which lets systemd try
  // again, never with an abort. The word is written without building a
  // text, as memory may be what ran out (so it has no journal priority).
  try {
    return RunProgram(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kelvra: cannot go on: %s: %s (exit status %d)\n", kelvra::ClassNameOf(e),
                 e.what(), kelvra::kExitFailure);
  } catch (...) {
    std::fprintf(stderr, "kelvra: cannot go on: unknown error (exit status %d)\n",
                 kelvra::kExitFailure);
  }
  std::fflush(stderr);
  return kelvra::kExitFailure;
}
