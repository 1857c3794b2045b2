#pragma once
// The service application: installs or removes the service, or serves it
// in the foreground — the service thread runs the module's body while the
// main thread turns signals into control requests (SIGTERM and SIGINT stop, SIGPWR shutdown,
// SIGTSTP pause, SIGCONT continue, SIGHUP reload; a SIGHUP that
// "kelvra --reload" queued is answered once the reload is done,
// host/reload_answer.h). Every other signal whose
// default would end the process without a word is taken as a stop, with a
// line on standard error saying which (SIGQUIT, SIGUSR2, SIGALRM, SIGVTALRM,
// SIGPROF, SIGIO, SIGSTKFLT, SIGXCPU and the real-time signals), or, for
// SIGPIPE and SIGXFSZ, ignored, so that the write that raised it fails and
// is reported as any failed write.

#include <string>

#include "common/exit_status.h"
#include "host/service_thread.h"
#include "report/journal.h"

namespace kelvra {

// What the application needs of the service's module.
class ServiceModule : public ServiceHandlers {
 public:
  // The body of the service thread.
  virtual void Execute(ServiceThread& thread) = 0;
  // True when the body ended through an error rather than a stop.
  virtual bool EndedByError() const = 0;
  // False when creation found the module unable to serve (the reason was
  // reported then); the application then exits with a failure status
  // instead of serving.
  virtual bool CanServe() const { return true; }
  // The exit status when the module cannot serve or its body ended through
  // an error (common/exit_status.h): whether a restart may cure it.
  virtual int FailureExitStatus() const { return kExitFailure; }
};

struct ServiceProperties {
  std::string name;          // "KelvraService"
  std::string display_name;  // given at installation
  // Empty for a copy installed by hand, whose -install writes and enables a
  // unit. Else the unit that the package ships (e.g. "kelvra.service"):
  // install and uninstall then leave units to the package and handle only
  // the hooks.
  std::string packaged_unit;
};

// Hooks for installation beside the unit file (e.g. the registry key).
struct InstallHooks {
  bool (*install)(const std::string& executable, std::string* error) = nullptr;
  bool (*uninstall)(std::string* error) = nullptr;
};

// What the application is asked to do; silent suppresses the success
// message of install and uninstall.
enum class ApplicationAction { kServe, kInstall, kUninstall };

// Reports an error raised while the module was created. When standard
// error is the journal, as one line there at priority err; otherwise to
// standard error and the system log. Does not wait for anyone.
void ReportModuleCreateError(const std::string& display_name, const std::string& text);

// Writes one line for the service manager's journal to standard error:
// control characters become '?', so the line stays one line; when standard
// error is the journal, the line carries its priority (report/journal.h).
void ReportToJournal(const std::string& line, int priority = kJournalInfo);

// Blocks the signals that carry control requests (and the one the
// application uses inside) in the calling thread, so that threads created
// later inherit the mask and a request that arrives while the process
// starts waits until the application takes it; ignores SIGPIPE and SIGXFSZ.
// main calls it first of all.
void BlockServiceSignals();

// Runs the application; returns the process's exit status. Installation and
// removal run with the signals unblocked again, as a command does. When the
// service thread cannot be started (a pids limit, too little address
// space), says so on standard error and returns kExitFailure at once.
int RunServiceApplication(ApplicationAction action, bool silent,
                          const ServiceProperties& properties, ServiceModule& module,
                          const InstallHooks& hooks);

}  // namespace kelvra
