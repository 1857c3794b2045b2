#include "host/service_application.h"

#include <pthread.h>
#include <signal.h>
#include <syslog.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "host/reload_answer.h"
#include "host/systemd_notify.h"
#include "host/systemd_unit.h"
#include "os/env.h"
#include "os/threads.h"

namespace kelvra {
namespace {

// Shows the outcome of an install or uninstall: a failure always (with the
// display name), a success unless silent. Returns the exit status.
int ReportOutcome(bool ok, const std::string& error, const ServiceProperties& properties,
                  const std::string& success, bool silent) {
  if (!ok) {
    std::fprintf(stderr, "%s: %s\n", properties.display_name.c_str(), error.c_str());
    return kExitFailure;
  }
  if (!silent) std::printf("%s\n", success.c_str());
  return 0;
}

// Signals whose default ends the process without a word; the service takes
// each of them as a stop request.
constexpr int kOtherStopSignals[] = {SIGQUIT, SIGUSR2, SIGALRM,   SIGVTALRM,
                                     SIGPROF, SIGIO,   SIGSTKFLT, SIGXCPU};

bool IsOtherStopSignal(int signal_number) {
  for (const int s : kOtherStopSignals)
    if (s == signal_number) return true;
  return signal_number >= SIGRTMIN && signal_number <= SIGRTMAX;
}

sigset_t ServiceSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  for (int s : {SIGTERM, SIGINT, SIGPWR, SIGTSTP, SIGCONT, SIGUSR1, SIGHUP}) sigaddset(&signals, s);
  for (const int s : kOtherStopSignals) sigaddset(&signals, s);
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) sigaddset(&signals, s);
  return signals;
}

// A write to a closed pipe or beyond the file size limit then fails with
// EPIPE or EFBIG, which the writer reports, instead of ending the process.
void IgnoreWriteSignals(bool ignore) {
  for (const int s : {SIGPIPE, SIGXFSZ}) std::signal(s, ignore ? SIG_IGN : SIG_DFL);
}

int Install(const ServiceProperties& properties, const InstallHooks& hooks, bool silent) {
  const std::string executable = GetEnv()->ExecutablePath();
  std::string error;
  const bool packaged = !properties.packaged_unit.empty();
  bool ok = packaged || InstallUnit({properties.name, properties.display_name, executable}, &error);
  if (ok && hooks.install != nullptr) ok = hooks.install(executable, &error);
  return ReportOutcome(ok, error, properties,
                       packaged ? "Service registered; its unit " + properties.packaged_unit +
                                      " comes with the package"
                                : std::string("Service installed successfully"),
                       silent);
}

int Uninstall(const ServiceProperties& properties, const InstallHooks& hooks, bool silent) {
  std::string error;
  const bool packaged = !properties.packaged_unit.empty();
  bool ok = packaged || RemoveUnit(properties.name, &error);
  if (ok && hooks.uninstall != nullptr) ok = hooks.uninstall(&error);
  return ReportOutcome(ok, error, properties,
                       packaged ? "Service unregistered; its unit " + properties.packaged_unit +
                                      " stays with the package"
                                : std::string("Service uninstalled successfully"),
                       silent);
}

int Serve(ServiceModule& module) {
  // Blocked in every thread since main began; the main thread takes them
  // with sigwait, those that came during start-up first.
  const sigset_t signals = ServiceSignals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  SystemdNotifier notifier;
  if (!module.CanServe()) {
    notifier.Notify("STATUS=Cannot run; see the log");
    return module.FailureExitStatus();
  }
  ServiceThread thread(&module, [&notifier](const std::string& s) { notifier.Notify(s); });
  thread.SetWatchdogInterval(notifier.watchdog_interval_ms());
  thread.SetReloadAnswer([](pid_t requester, bool applied) {
    // A client that gave up waiting is gone; nothing more to do.
    SendReloadAnswer(requester, applied);
  });

  const pthread_t main_thread = pthread_self();
  std::atomic<bool> finished{false};
  std::atomic<bool> broke{false};
  std::thread worker;
  int error = 0;
  const bool started = StartThread(
      [&] {
        try {
          thread.ReportRunning("Running");
          module.Execute(thread);
        } catch (...) {
          // The module catches its own errors; what is left (no memory for
          // a status line) still ends the run with a word, not an abort.
          broke = true;
        }
        finished = true;
        pthread_kill(main_thread, SIGUSR1);
      },
      &worker, &error);
  if (!started) {
    ReportToJournal(std::string("Kelvra cannot start its service thread: ") + std::strerror(error) +
                        " (exit status " + std::to_string(kExitFailure) + ")",
                    kJournalError);
    notifier.Notify("STATUS=Cannot start the service thread");
    return kExitFailure;
  }

  while (!finished) {
    siginfo_t info;
    const int signal_number = sigwaitinfo(&signals, &info);
    if (signal_number < 0) continue;
    switch (signal_number) {
      case SIGTERM:
      case SIGINT:
        thread.PostRequest(ServiceControl::kStop);
        break;
      case SIGPWR:
        thread.PostRequest(ServiceControl::kShutdown);
        break;
      case SIGTSTP:
        thread.PostRequest(ServiceControl::kPause);
        break;
      case SIGCONT:
        thread.PostRequest(ServiceControl::kContinue);
        break;
      case SIGHUP:
        thread.PostReload(ReloadRequester(info));
        break;
      default:
        if (IsOtherStopSignal(signal_number)) {
          ReportToJournal("Stopping on signal " + std::to_string(signal_number) + " (" +
                              strsignal(signal_number) + ")",
                          kJournalNotice);
          thread.PostRequest(ServiceControl::kStop);
        }
        break;
    }
  }
  worker.join();
  thread.AnswerWaitingReloads();
  // The wake-up may still be pending when the loop saw the flag first: take
  // it, so that it never reaches a caller that unblocks the signals again.
  sigset_t wake;
  sigemptyset(&wake);
  sigaddset(&wake, SIGUSR1);
  const timespec no_wait{0, 0};
  while (sigtimedwait(&wake, nullptr, &no_wait) == SIGUSR1) {
  }
  if (broke) {
    ReportToJournal("Kelvra ends: its service thread failed (exit status " +
                        std::to_string(kExitFailure) + ")",
                    kJournalError);
    notifier.Notify("STATUS=Ended by an error");
    return kExitFailure;
  }
  notifier.Notify(module.EndedByError() ? "STATUS=Ended by an error" : "STATUS=Stopped");
  return module.EndedByError() ? module.FailureExitStatus() : kExitOk;
}

}  // namespace

void ReportModuleCreateError(const std::string& display_name, const std::string& text) {
  // The journal holds standard error already: the system log would store
  // the same error a second time.
  if (StandardErrorIsJournal()) {
    WriteJournalLine(kJournalError, display_name + ": " + text);
    return;
  }
  std::fprintf(stderr, "%s: %s\n", display_name.c_str(), text.c_str());
  std::fflush(stderr);
  openlog("kelvra", LOG_PID, LOG_DAEMON);
  syslog(LOG_ERR, "%s: %s", display_name.c_str(), text.c_str());
  closelog();
}

void ReportToJournal(const std::string& line, int priority) { WriteJournalLine(priority, line); }

void BlockServiceSignals() {
  const sigset_t signals = ServiceSignals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  IgnoreWriteSignals(true);
}

int RunServiceApplication(ApplicationAction action, bool silent,
                          const ServiceProperties& properties, ServiceModule& module,
                          const InstallHooks& hooks) {
  if (action != ApplicationAction::kServe) {
    // A command, not a service: Ctrl-C ends it, and the programs it starts
    // (systemctl) do not inherit blocked signals.
    const sigset_t signals = ServiceSignals();
    pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
    IgnoreWriteSignals(false);
  }
  switch (action) {
    case ApplicationAction::kInstall:
      return Install(properties, hooks, silent);
    case ApplicationAction::kUninstall:
      return Uninstall(properties, hooks, silent);
    case ApplicationAction::kServe:
      break;
  }
  return Serve(module);
}

}  // namespace kelvra
