/*
 * Runs a test that needs UDP port 514 either in place, when the process may bind it, or again in a
 * forked child. The child unshares a user and a network namespace, maps the caller's effective uid
 * and gid to root, brings loopback up and re-executes the test binary filtered to the current
 * test. A marker in its environment tells that re-run it is already inside, so it never forks
 * again. The child's standard output and error go to a temporary file, which the parent reads
 * after waitpid and turns into a pass, failure or skip of the current test.
 */
#include "tests/private_network.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/test_support.h"

namespace kelvra {
namespace testing_support {
namespace {

constexpr int kPort = 514;
// Exit status of the child when it could not enter the namespace.
constexpr int kNoNamespace = 125;
// Set in the child's environment: the test already runs in its namespace.
constexpr char kMarker[] = "KELVRA_TEST_PRIVATE_NETWORK=1";

// CAP_NET_BIND_SERVICE among the effective capabilities, or a system that
// lets everyone bind the port.
bool MayBindPort() {
  // Parses the hex mask after "CapEff:", 7 characters long; bit 10 is CAP_NET_BIND_SERVICE. When
  // the line is missing, only the sysctl decides.
  const std::string status = ReadFileText("/proc/self/status");
  const size_t at = status.find("CapEff:");
  if (at != std::string::npos) {
    const unsigned long long caps = std::strtoull(status.c_str() + at + 7, nullptr, 16);
    if (caps & (1ULL << 10)) return true;
  }
  // An empty read counts as no, and so does a start above 514; for example 1024 leads to the
  // namespace path.
  const std::string start = ReadFileText("/proc/sys/net/ipv4/ip_unprivileged_port_start");
  return !start.empty() && std::atoi(start.c_str()) <= kPort;
}

// In the child: enters the namespaces as root, brings loopback up and
// runs the one test again. Says why on standard error when it cannot.
[[noreturn]] void EnterAndRun(const char* uid_map, const char* gid_map, char** argv, char** envp) {
  // step always names the call being attempted, so the message printed after a failure points at
  // the step that failed.
  const char* step = "unshare(CLONE_NEWUSER | CLONE_NEWNET)";
  if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) == 0) {
    // setgroups must be denied before an unprivileged process may write its gid_map.
    step = "writing the uid and gid maps";
    if (WriteWholeFileInChild("/proc/self/setgroups", "deny") &&
        WriteWholeFileInChild("/proc/self/uid_map", uid_map) &&
        WriteWholeFileInChild("/proc/self/gid_map", gid_map)) {
      step = "bringing loopback up";
      if (BringLoopbackUpInChild()) {
        ::execve("/proc/self/exe", argv, envp);
        // execve returns only on failure, so step is set to it only then.
        step = "execve(/proc/self/exe)";
      }
    }
  }
  // errno is saved before strerror and dprintf run, since they may change it.
  const int error = errno;
  ::dprintf(2, "cannot run in a user and network namespace: %s failed: %s\n", step,
            std::strerror(error));
  ::_exit(kNoNamespace);
}

// Marks the current test skipped, with the reason.
void Skip(const std::string& reason) { GTEST_SKIP() << reason; }

}  // namespace

// Uses a single write; a short write counts as failure.
bool WriteWholeFileInChild(const char* path, const char* text) {
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const size_t length = std::strlen(text);
  const bool ok = ::write(fd, text, length) == static_cast<ssize_t>(length);
  ::close(fd);
  return ok;
}

bool BringLoopbackUpInChild() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  ifreq request{};
  // Copies "lo" with its terminating zero, 3 bytes.
  std::memcpy(request.ifr_name, "lo", 3);
  // The flags are read first so that setting IFF_UP keeps the others; if the read fails, the set
  // is skipped.
  bool ok = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
  request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
  ok = ok && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
  ::close(fd);
  return ok;
}

bool RunHereOrInPrivateNetwork() {
  if (MayBindPort()) return true;
  // The marker is present only in the re-run child, so failing here ends things instead of forking
  // again without end.
  if (std::getenv("KELVRA_TEST_PRIVATE_NETWORK") != nullptr) {
    ADD_FAILURE() << "port " << kPort << " cannot be bound even in a namespace of its own";
    return false;
  }

  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string filter =
      std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
  // Maps uid 0 inside to the caller's effective uid, one id only; for example euid 1000 gives "0
  // 1000 1".
  const std::string uid_map = "0 " + std::to_string(::geteuid()) + " 1";
  const std::string gid_map = "0 " + std::to_string(::getegid()) + " 1";
  // argv[0] is only a name; the child executes /proc/self/exe, the same binary.
  std::string program = "kelvra_tests";
  std::vector<char*> argv = {program.data(), const_cast<char*>(filter.c_str()), nullptr};
  std::vector<char*> envp;
  // The child gets this environment plus the marker, terminated by a null pointer as execve
  // requires.
  for (char** e = environ; *e != nullptr; ++e) envp.push_back(*e);
  std::string marker = kMarker;
  envp.push_back(marker.data());
  envp.push_back(nullptr);
  ScopedTempDir out_dir;
  const std::string out_path = out_dir.path() + "/output";
  const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (out < 0) {
    ADD_FAILURE() << "cannot create " << out_path << ": " << std::strerror(errno);
    return false;
  }

  // Flushes every stdio stream before fork so the child starts with empty buffers.
  std::fflush(nullptr);
  const pid_t child = ::fork();
  // In the child only system calls follow, because the parent may have other threads; output and
  // errors both go to the temporary file.
  if (child == 0) {
    ::dup2(out, 1);
    ::dup2(out, 2);
    EnterAndRun(uid_map.c_str(), gid_map.c_str(), argv.data(), envp.data());
  }
  ::close(out);
  // The parent has already closed its copy of the output descriptor, whether or not fork
  // succeeded.
  if (child < 0) {
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    return false;
  }
  int status = 0;
  // Retries waitpid when a signal interrupts it.
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  const std::string output = ReadFileText(out_path);

  // Exit status 125 means no namespace could be made; the child's message in output becomes the
  // skip reason.
  if (WIFEXITED(status) && WEXITSTATUS(status) == kNoNamespace) {
    Skip("uid " + std::to_string(::geteuid()) + " may not bind port " + std::to_string(kPort) +
         ", and " + output);
    return false;
  }
  std::printf("In a user and network namespace of its own (uid %u may not bind port %d):\n%s",
              ::geteuid(), kPort, output.c_str());
  // A child that exits non-zero or dies by a signal fails this test; a passing run whose output
  // holds a gtest skip marker skips it.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    ADD_FAILURE() << "the test failed in its namespace; its output is above";
  } else if (output.find("[  SKIPPED ]") != std::string::npos) {
    Skip("the test was skipped in its namespace; its output is above");
  }
  // Always false after a re-run, so the caller returns without running the test body here.
  return false;
}

}  // namespace testing_support
}  // namespace kelvra
