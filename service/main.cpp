// The process entry: checks the operating system, creates the service
// module (which runs ServiceCreate) and runs the service application.

#include <cstdio>
#include <string>

#include "os/env.h"
#include "os/memory_tuning.h"
#include "os/service_application.h"
#include "service/kelvra_service.h"
#include "support/service_registry.h"

// The OS version is only a gate here: when it cannot be read, the process exits with 1 before the
// module is created, so ServiceCreate and its settings work never run.
int main(int argc, char** argv) {
  kelvra::ReturnFreedMemoryPromptly();
  kelvra::SetCommandLine(argc, argv);
  std::string os_version;
  if (!kelvra::GetEnv()->OsVersion(&os_version)) {
    std::fprintf(stderr, "Can't get the Windows version\n");
    return 1;
  }
  // ServiceCreate runs inside this constructor on the main thread, so the settings are loaded
  // before RunServiceApplication receives the arguments and the hooks.
  kelvra::TKelvraService module;
  const kelvra::ServiceProperties properties{kelvra::TKelvraService::kServiceName,
                                             kelvra::TKelvraService::kDisplayName};
  kelvra::InstallHooks hooks;
  // The install hook writes the service's key for the given executable, and the uninstall hook
  // deletes it; each hands its reason back through error.
  hooks.install = [](const std::string& executable, std::string* error) {
    return kelvra::RegisterServiceKey(executable, error);
  };
  hooks.uninstall = [](std::string* error) { return kelvra::RemoveServiceKey(error); };
  return kelvra::RunServiceApplication(argc, argv, properties, module, hooks);
}
