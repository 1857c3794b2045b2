#include "host/reload_answer.h"

#include <pthread.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/exit_status.h"
#include "os/env.h"
#include "report/journal.h"

namespace kelvra {
namespace {

constexpr char kDeletedSuffix[] = " (deleted)";

// The executable a link of /proc names, without the mark the kernel adds
// when the file was replaced since (a package upgrade).
std::string WithoutDeletedMark(std::string path) {
  const size_t n = sizeof kDeletedSuffix - 1;
  if (path.size() > n && path.compare(path.size() - n, n, kDeletedSuffix) == 0)
    path.resize(path.size() - n);
  return path;
}

bool ParsePid(const std::string& text, pid_t* pid) {
  if (text.empty() || text.size() > 9) return false;
  long value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (value <= 1) return false;
  *pid = static_cast<pid_t>(value);
  return true;
}

int Fail(const std::string& line) {
  WriteJournalLine(kJournalError, "kelvra --reload: " + line);
  return kExitFailure;
}

// Closes a descriptor when it goes.
struct ScopedFd {
  int fd;
  ~ScopedFd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

int ReloadAnswerSignal() { return SIGRTMIN + 1; }

pid_t ReloadRequester(const siginfo_t& info) {
  if (info.si_signo != SIGHUP || info.si_code != SI_QUEUE || info.si_pid <= 0) return 0;
  return info.si_value.sival_int == info.si_pid ? info.si_pid : 0;
}

bool SendReloadAnswer(pid_t client, bool applied) {
  sigval value;
  value.sival_int = applied ? 0 : 1;
  return ::sigqueue(client, ReloadAnswerSignal(), value) == 0;
}

int RunReloadClient(const std::string& pid_text) {
  pid_t pid = 0;
  if (!ParsePid(pid_text, &pid)) {
    WriteJournalLine(kJournalError,
                     "kelvra --reload: '" + pid_text + "' is not the service's process id");
    return kExitUsage;
  }
  Env* env = GetEnv();
  const std::string pid_name = "PID " + std::to_string(pid);
  // Only a service of this same program: a SIGHUP to anything else would
  // end it, and its answer would never come.
  // A confined unit (ProtectProc=invisible with a user namespace of each
  // command's own) hides its main process from its ExecReload= command;
  // then the process must at least be one this client may signal, which
  // there means one of the unit's own user.
  std::string target;
  if (env->ReadSymlink("/proc/" + std::to_string(pid) + "/exe", &target)) {
    const std::string own = env->ExecutablePath();
    if (WithoutDeletedMark(target) != WithoutDeletedMark(own))
      return Fail(pid_name + " runs " + target + ", not " + own + "; nothing was sent");
  } else if (::kill(pid, 0) != 0) {
    return Fail("no kelvra process " + pid_name + " to reload: " + std::strerror(errno));
  }

  // The answer must be blocked before the request leaves, or an answer
  // that comes first would take its default action.
  sigset_t answer;
  sigemptyset(&answer);
  sigaddset(&answer, ReloadAnswerSignal());
  pthread_sigmask(SIG_BLOCK, &answer, nullptr);
  const ScopedFd signals{::signalfd(-1, &answer, SFD_CLOEXEC | SFD_NONBLOCK)};
  if (signals.fd < 0) return Fail(std::string("cannot wait for the answer: ") + std::strerror(errno));

  sigval value;
  value.sival_int = static_cast<int>(::getpid());
  if (::sigqueue(pid, SIGHUP, value) != 0)
    return Fail("cannot signal " + pid_name + ": " + std::strerror(errno));

  const uint32_t started = env->TickCount();
  for (;;) {
    signalfd_siginfo info;
    const ssize_t n = ::read(signals.fd, &info, sizeof info);
    if (n == static_cast<ssize_t>(sizeof info)) {
      // Only the service's own answer counts.
      if (static_cast<pid_t>(info.ssi_pid) != pid || info.ssi_code != SI_QUEUE) continue;
      if (info.ssi_int == 0) {
        WriteJournalLine(kJournalInfo, "kelvra --reload: the service (" + pid_name +
                                           ") applied the settings file; they are in use now");
        return kExitOk;
      }
      return Fail("the service (" + pid_name +
                  ") refused the settings file; the settings in use stay (the reason: code "
                  "31006 in the journal and the day's log; kelvra --check names every problem)");
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR)
      return Fail(std::string("cannot read the answer: ") + std::strerror(errno));
    const uint32_t waited = env->TickCount() - started;
    if (waited >= kReloadAnswerWaitMs)
      return Fail("no answer from " + pid_name + " within " +
                  std::to_string(kReloadAnswerWaitMs / 1000) + " s");
    env->WaitReadable(signals.fd, kReloadAnswerWaitMs - waited);
  }
}

}  // namespace kelvra
