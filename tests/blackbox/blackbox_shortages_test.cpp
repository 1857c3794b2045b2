// The built service short of descriptors or of room for its service
// thread: it ends with status 1 and the reason on standard error (the
// journal), so that systemd starts it again; never with 65 or 78, the
// statuses that stop restarts, and never with an abort.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/fixtures/blackbox_support.h"

namespace kelvra {
namespace {

using testing_support::ChildProcess;
using testing_support::ProgramDirectory;
using testing_support::ScopedTempDir;

constexpr char kSettings[] = "Drive:C\r\nSyslog:\r\nSyslogTrap:7\r\n";

// Exit status of a child whose limits could not be set.
constexpr int kNoLimit = 125;

// Sets a limit in the child before exec; ends it when that cannot be done.
void LimitInChild(int resource, rlim_t value) {
  const rlimit limit{value, value};
  if (::setrlimit(resource, &limit) != 0) ::_exit(kNoLimit);
}

// One started service with its own program directory.
struct LimitedRun {
  explicit LimitedRun(int descriptors) : descriptors(descriptors) {
    dir.Write("Kelvra.dat", kSettings);
    dir.Write("C.log", "1-5\r\n");
    child = std::make_unique<ChildProcess>(
        dir.executable(), std::vector<std::string>{}, dir.path(),
        std::map<std::string, std::string>{{"KELVRA_REGISTRY_ROOT", dir.File("registry")}},
        out.path(), [descriptors = descriptors] {
          // Only standard input, output and error go with it, as systemd
          // starts a service.
          for (int fd = 3; fd < 1024; ++fd) ::close(fd);
          LimitInChild(RLIMIT_NOFILE, descriptors);
        });
  }
  int descriptors;
  ProgramDirectory dir;
  ScopedTempDir out;
  std::unique_ptr<ChildProcess> child;
};

// From a limit at which not even the instance lock can be opened up to one
// at which the service runs: every run that fails says why and exits 1; the
// others run until stopped.
TEST(BlackBoxShortages, TooFewDescriptorsExitOneWithTheReasonNeverSixtyFiveOrSeventyEight) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers' run-time needs descriptors of its own (a pipe to look at "
                  "memory): without them it takes sound objects for broken ones";
#endif
  std::vector<std::unique_ptr<LimitedRun>> runs;
  for (int descriptors = 4; descriptors <= 9; ++descriptors)
    runs.push_back(std::make_unique<LimitedRun>(descriptors));
  bool history_file_met = false;
  bool ran_through = false;
  // The runs started together; each has had its first check by then.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(4);
  for (const auto& run : runs) {
    SCOPED_TRACE("descriptors " + std::to_string(run->descriptors));
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    int status = -1;
    if (!run->child->WaitExit(static_cast<int>(std::max<int64_t>(left.count(), 1)), &status)) {
      // Still serving: it got through its first check.
      run->child->Signal(SIGTERM);
      ASSERT_TRUE(run->child->WaitExit(10000, &status));
      EXPECT_EQ(status, 0) << run->child->Stderr();
      ran_through = true;
      continue;
    }
    const std::string err = run->child->Stderr();
    EXPECT_EQ(status, 1) << err;
    EXPECT_NE(err.find("Too many open files"), std::string::npos) << err;
    EXPECT_EQ(err.find("terminate called"), std::string::npos) << err;
    history_file_met = history_file_met || err.find("history file") != std::string::npos;
  }
  // The range reaches the history files and a service that runs.
  EXPECT_TRUE(history_file_met);
  EXPECT_TRUE(ran_through);
}

// The service thread's stack (as large as the stack limit) does not fit
// the address space left: no thread, status 1, a line saying so.
TEST(BlackBoxShortages, NoRoomForTheServiceThreadExitsOneWithAWord) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than this test leaves";
#endif
  ProgramDirectory dir;
  ScopedTempDir out;
  dir.Write("Kelvra.dat", kSettings);
  ChildProcess service(dir.executable(), {}, dir.path(),
                       {{"KELVRA_REGISTRY_ROOT", dir.File("registry")}}, out.path(), [] {
                         LimitInChild(RLIMIT_STACK, rlim_t{1} << 30);
                         LimitInChild(RLIMIT_AS, rlim_t{512} << 20);
                       });
  int status = -1;
  ASSERT_TRUE(service.WaitExit(20000, &status));
  const std::string err = service.Stderr();
  if (status == kNoLimit) GTEST_SKIP() << "the limits cannot be set here";
  EXPECT_EQ(status, 1) << err;
  EXPECT_NE(err.find("Kelvra cannot start its service thread: "), std::string::npos) << err;
  EXPECT_EQ(err.find("terminate called"), std::string::npos) << err;
}

}  // namespace
}  // namespace kelvra
