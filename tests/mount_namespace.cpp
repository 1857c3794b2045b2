/*
 * Runs a test body in a child process inside a mount namespace of its own. The child enters the
 * namespace using only system calls and hand-built strings, runs the body, and writes any failures
 * into a pipe. It then exits with 0, kDidNotHold, or kNoNamespace when the namespace could not be
 * made. The parent reads the pipe until end of file and reaps the child. It skips the test on
 * kNoNamespace and otherwise expects exit status 0.
 */
#include "tests/mount_namespace.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tests/private_network.h"

namespace kelvra {
namespace testing_support {
namespace {

// Exit statuses of the child.
constexpr int kNoNamespace = 125;
// The body reported at least one thing that did not hold.
constexpr int kDidNotHold = 1;

// "0 <id> 1\n" into buffer, without the C library's formatting.
void IdMap(unsigned id, char* buffer) {
  char digits[16];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + id % 10);
    id /= 10;
  } while (id != 0);
  char* p = buffer;
  *p++ = '0';
  *p++ = ' ';
  while (n > 0) *p++ = digits[--n];
  *p++ = ' ';
  *p++ = '1';
  *p++ = '\n';
  *p = '\0';
}

// Writes all of text to fd; false when it could not.
bool WriteAll(int fd, const std::string& text) {
  // A partial write moves done forward, and the loop writes the rest.
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A zero-byte write counts as failure so the loop cannot spin forever.
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

bool EnterMountNamespaceInChild(const char** step) {
  // Read before unshare, since inside a new user namespace with no maps written yet the ids would
  // no longer be the caller's.
  const uid_t uid = ::geteuid();
  const gid_t gid = ::getegid();
  // Root may make a mount namespace without a user namespace.
  if (uid == 0) {
    *step = "unshare(CLONE_NEWNS)";
    if (::unshare(CLONE_NEWNS) != 0) return false;
  } else {
    char uid_map[32], gid_map[32];
    IdMap(uid, uid_map);
    IdMap(gid, gid_map);
    *step = "unshare(CLONE_NEWUSER | CLONE_NEWNS)";
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    *step = "writing the uid and gid maps";
    // "deny" must be written to setgroups before an unprivileged process may write gid_map.
    if (!WriteWholeFileInChild("/proc/self/setgroups", "deny") ||
        !WriteWholeFileInChild("/proc/self/uid_map", uid_map) ||
        !WriteWholeFileInChild("/proc/self/gid_map", gid_map))
      return false;
  }
  *step = "making the mounts private";
  // Making / recursively private keeps the child's later mounts from spreading to the parent's
  // namespace.
  return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

void RunInMountNamespace(const std::function<std::string()>& body) {
  int report[2];
  ASSERT_EQ(::pipe(report), 0) << std::strerror(errno);
  // Flushing before fork keeps buffered output from being written once by each process.
  std::fflush(nullptr);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0) << std::strerror(errno);
  if (child == 0) {
    ::close(report[0]);
    const char* step = "";
    if (!EnterMountNamespaceInChild(&step)) {
      // errno is saved before building the message, which may change it.
      const int error = errno;
      WriteAll(report[1], std::string(step) + " failed: " + std::strerror(error));
      ::_exit(kNoNamespace);
    }
    std::string failures;
    try {
      failures = body();
    } catch (const std::exception& e) {
      failures = std::string("raised: ") + e.what();
    }
    WriteAll(report[1], failures);
    ::_exit(failures.empty() ? 0 : kDidNotHold);
  }
  ::close(report[1]);
  std::string said;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(report[0], buffer, sizeof buffer)) != 0) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    said.append(buffer, static_cast<size_t>(n));
  }
  ::close(report[0]);
  int status = 0;
  // waitpid is retried when a signal interrupts it.
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == kNoNamespace)
    GTEST_SKIP() << "no mount namespace for uid " << ::geteuid() << ": " << said;
  // An empty report with a nonzero status means the child ended without writing anything.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "in its mount namespace: " << (said.empty() ? "the child ended early" : said);
}

}  // namespace testing_support
}  // namespace kelvra
