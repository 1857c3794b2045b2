/*
 * Finds libfaketime and collectd, copies the service's executable into place, and starts and stops
 * processes under a fake clock. StartUnderFakeClock forks a child that ends with its parent, sets
 * the preload, clock and registry variables, and executes argv in dir. Running polls without
 * blocking and marks the child reaped once waitpid reports it. Stop escalates from SIGTERM to
 * SIGKILL.
 */
#include "bench/fake_clock_run.h"

#include <fcntl.h>
#include <glob.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "os/env.h"

namespace kelvra {

std::string FindFakeTimeLibrary() {
  for (const char* pattern :
       {"/usr/lib/*/faketime/libfaketime.so.1", "/usr/lib/faketime/libfaketime.so.1",
        "/usr/local/lib/faketime/libfaketime.so.1", "/usr/lib64/faketime/libfaketime.so.1"}) {
    glob_t found{};
    // The first matching pattern wins, and its path is copied out before globfree releases
    // gl_pathv.
    const bool any = ::glob(pattern, 0, nullptr, &found) == 0 && found.gl_pathc > 0;
    std::string path = any ? found.gl_pathv[0] : "";
    ::globfree(&found);
    if (any) return path;
  }
  return {};
}

std::string FindCollectd() {
  for (const char* path : {"/usr/sbin/collectd", "/usr/local/sbin/collectd", "/sbin/collectd"})
    if (::access(path, X_OK) == 0) return path;
  return {};
}

bool CopyExecutable(const std::string& from, const std::string& to) {
  std::error_code error;
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, error);
  if (error) return false;
  const int fd = ::open(to.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = ::fsync(fd) == 0;
  ::close(fd);
  return synced;
}

void Child::StartUnderFakeClock(const std::string& dir, const std::string& faketime,
                                const char* clock, const std::vector<std::string>& argv) {
  // The argument pointers point into argv's strings and are built before the fork; the child then
  // only executes them.
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const std::string registry = dir + "/registry";
  const pid_t parent = ::getpid();
  // Flushing before the fork keeps buffered output from being written twice, once by each process.
  std::fflush(stdout);
  reaped = false;
  pid = ::fork();
  if (pid != 0) return;
  // A bench that dies leaves no process behind (nor, with it, the mount
  // namespace the process may hold).
  if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || ::getppid() != parent) _exit(125);
  const int null = ::open("/dev/null", O_RDWR);
  if (null >= 0) {
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
  }
  if (::chdir(dir.c_str()) != 0) _exit(126);
  ::setenv("LD_PRELOAD", faketime.c_str(), 1);
  ::setenv("FAKETIME", clock, 1);
  ::setenv("KELVRA_REGISTRY_ROOT", registry.c_str(), 1);
  ::execv(args[0], args.data());
  // Reached only when execv fails.
  _exit(127);
}

bool Child::Running() {
  if (pid <= 0 || reaped) return false;
  // waitpid returns 0 while the child runs. Any other result, the pid or an error, marks it
  // reaped, so it is never waited on again.
  reaped = ::waitpid(pid, nullptr, WNOHANG) != 0;
  return !reaped;
}

void Child::Stop() {
  if (!Running()) return;
  ::kill(pid, SIGTERM);
  // 200 waits of 10 ms make the two seconds.
  for (int i = 0; i < 200 && Running(); ++i) GetEnv()->SleepMs(10);
  if (Running()) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    reaped = true;
  }
}

// The unsigned subtraction stays right across a wrap of the 32-bit tick count.
uint32_t MsSince(uint32_t start) { return GetEnv()->TickCount() - start; }

}  // namespace kelvra
