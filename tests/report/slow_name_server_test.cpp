// The syslog host's name served by a real name server that answers late:
// the test runs again in a user, network and mount namespace of its own,
// where resolv.conf names a server of the test's own on loopback and
// nothing leaves the namespace. On the real clock: it takes a few seconds.

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "identity/global_settings.h"
#include "os/env.h"
#include "os/udp_client.h"
#include "report/syslog_sender.h"
#include "tests/fixtures/private_network.h"
#include "tests/fixtures/test_support.h"
#include "text/text_helpers.h"

namespace kelvra {
namespace {

using testing_support::KelvraTest;
using testing_support::ParseCsvLog;
using testing_support::ReadFileText;
using testing_support::ScopedTempDir;

// Set in the child's environment: the test runs in its namespaces.
constexpr char kMarker[] = "KELVRA_TEST_OWN_NAME_SERVER";
// Exit status of the child when it could not make its namespaces.
constexpr int kNoNamespace = 125;
constexpr char kHost[] = "syslog.kelvra.test";
constexpr uint32_t kHostAddress = 0x7F000009u;  // 127.0.0.9
constexpr int kAnswerDelayMs = 1500;

struct ChildPlan {
  bool new_user;
  const char* uid_map;
  const char* gid_map;
  // Pairs of (file of the test, file of the system) to bind over it.
  std::vector<std::pair<std::string, std::string>> binds;
  char** argv;
  char** envp;
};

// In the child: makes the namespaces, puts the test's name service files
// in place of the system's, brings loopback up and runs the test again.
[[noreturn]] void EnterAndRun(const ChildPlan& plan) {
  const char* step = "unshare";
  const int flags = CLONE_NEWNET | CLONE_NEWNS | (plan.new_user ? CLONE_NEWUSER : 0);
  if (::unshare(flags) == 0) {
    step = "writing the uid and gid maps";
    if (!plan.new_user ||
        (testing_support::WriteWholeFileInChild("/proc/self/setgroups", "deny") &&
         testing_support::WriteWholeFileInChild("/proc/self/uid_map", plan.uid_map) &&
         testing_support::WriteWholeFileInChild("/proc/self/gid_map", plan.gid_map))) {
      step = "making the mounts private";
      bool ok = ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
      for (const auto& bind : plan.binds) {
        if (!ok) break;
        step = "binding the test's name service files";
        ok = ::mount(bind.first.c_str(), bind.second.c_str(), nullptr, MS_BIND, nullptr) == 0;
      }
      if (ok) {
        step = "bringing loopback up";
        if (testing_support::BringLoopbackUpInChild()) {
          ::execve("/proc/self/exe", plan.argv, plan.envp);
          step = "execve(/proc/self/exe)";
        }
      }
    }
  }
  const int error = errno;
  ::dprintf(2, "cannot run with a name server of its own: %s failed: %s\n", step,
            std::strerror(error));
  ::_exit(kNoNamespace);
}

// Runs the current test again in its own namespaces and reports the
// child's outcome as this test's.
void RunWithOwnNameServer() {
  ScopedTempDir files;
  const std::string resolv = files.path() + "/resolv.conf";
  const std::string nsswitch = files.path() + "/nsswitch.conf";
  const std::string hosts = files.path() + "/hosts";
  const std::string out_path = files.path() + "/output";
  {
    std::FILE* f = std::fopen(resolv.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("nameserver 127.0.0.1\noptions timeout:5 attempts:1\n", f);
    std::fclose(f);
    f = std::fopen(nsswitch.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("hosts: files dns\n", f);
    std::fclose(f);
    f = std::fopen(hosts.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("127.0.0.1 localhost\n", f);
    std::fclose(f);
  }
  ChildPlan plan;
  plan.new_user = ::geteuid() != 0;
  const std::string uid_map = "0 " + std::to_string(::geteuid()) + " 1";
  const std::string gid_map = "0 " + std::to_string(::getegid()) + " 1";
  plan.uid_map = uid_map.c_str();
  plan.gid_map = gid_map.c_str();
  plan.binds = {
      {resolv, "/etc/resolv.conf"}, {nsswitch, "/etc/nsswitch.conf"}, {hosts, "/etc/hosts"}};
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string filter =
      std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
  std::string program = "kelvra_tests";
  std::vector<char*> argv = {program.data(), const_cast<char*>(filter.c_str()), nullptr};
  std::vector<char*> envp;
  for (char** e = environ; *e != nullptr; ++e) envp.push_back(*e);
  std::string marker = std::string(kMarker) + "=1";
  envp.push_back(marker.data());
  envp.push_back(nullptr);
  plan.argv = argv.data();
  plan.envp = envp.data();
  const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(out, 0) << std::strerror(errno);

  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(out, 1);
    ::dup2(out, 2);
    EnterAndRun(plan);
  }
  ::close(out);
  ASSERT_GT(child, 0) << std::strerror(errno);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  const std::string output = ReadFileText(out_path);
  if (WIFEXITED(status) && WEXITSTATUS(status) == kNoNamespace) GTEST_SKIP() << output;
  std::printf("With a name server of its own:\n%s", output.c_str());
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    ADD_FAILURE() << "the test failed in its namespaces; its output is above";
  } else if (output.find("[  SKIPPED ]") != std::string::npos) {
    GTEST_SKIP() << "the test was skipped in its namespaces; its output is above";
  }
}

// A name server on 127.0.0.1:53 that answers every query for an A record
// with kHostAddress, kAnswerDelayMs after it came.
class LateNameServer {
 public:
  LateNameServer() {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(53);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bound_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
    if (bound_ && ::pipe2(stop_, O_CLOEXEC) == 0) thread_ = std::thread([this] { Serve(); });
  }
  ~LateNameServer() {
    if (thread_.joinable()) {
      ssize_t ignored = ::write(stop_[1], "x", 1);
      (void)ignored;
      thread_.join();
      ::close(stop_[0]);
      ::close(stop_[1]);
    }
    if (fd_ >= 0) ::close(fd_);
  }
  bool running() const { return thread_.joinable(); }
  int queries() const { return queries_; }

 private:
  void Serve() {
    for (;;) {
      pollfd fds[2] = {{fd_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
      if (fds[1].revents != 0) return;
      if (fds[0].revents == 0) continue;
      unsigned char query[512];
      sockaddr_in from{};
      socklen_t from_length = sizeof from;
      const ssize_t n =
          ::recvfrom(fd_, query, sizeof query, 0, reinterpret_cast<sockaddr*>(&from), &from_length);
      if (n < 12) continue;
      ++queries_;
      // Late, but still within the resolver's own time-out.
      pollfd stop = {stop_[0], POLLIN, 0};
      if (::poll(&stop, 1, kAnswerDelayMs) > 0) return;
      const std::string answer = Answer(query, static_cast<size_t>(n));
      ::sendto(fd_, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&from),
               from_length);
    }
  }

  // The reply: the query's header and question, and for an A question one
  // answer of kHostAddress.
  static std::string Answer(const unsigned char* query, size_t length) {
    size_t at = 12;
    while (at < length && query[at] != 0) at += 1 + query[at];
    const size_t question_end = at + 5;  // the root label, type and class
    std::string reply(reinterpret_cast<const char*>(query), std::min(question_end, length));
    if (question_end > length) return reply;
    const bool type_a = query[at + 1] == 0 && query[at + 2] == 1;
    reply[2] = static_cast<char>(0x81);  // a response; recursion desired
    reply[3] = static_cast<char>(0x80);  // recursion available, no error
    reply[6] = 0;
    reply[7] = type_a ? 1 : 0;
    reply[8] = reply[9] = reply[10] = reply[11] = 0;
    if (type_a) {
      // The question's name by reference, type A, class IN, no time to
      // live, four bytes of address.
      static const char kRecord[] = "\xC0\x0C\0\1\0\1\0\0\0\0\0\4";
      reply.append(kRecord, sizeof kRecord - 1);
      for (int shift = 24; shift >= 0; shift -= 8)
        reply += static_cast<char>((kHostAddress >> shift) & 0xFF);
    }
    return reply;
  }

  int fd_ = -1;
  bool bound_ = false;
  int stop_[2] = {-1, -1};
  std::thread thread_;
  std::atomic<int> queries_{0};
};

// Syslog's receiver at kHostAddress.
class Receiver {
 public:
  Receiver() {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(514);
    sa.sin_addr.s_addr = htonl(kHostAddress);
    bound_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
  }
  ~Receiver() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool bound() const { return bound_; }
  // The payloads that came within wait_ms.
  std::vector<std::string> Take(int wait_ms) {
    std::vector<std::string> payloads;
    pollfd entry = {fd_, POLLIN, 0};
    while (::poll(&entry, 1, wait_ms) > 0) {
      char buffer[2048];
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n < 0) break;
      payloads.emplace_back(buffer, static_cast<size_t>(n));
      wait_ms = 0;
    }
    return payloads;
  }

 private:
  int fd_ = -1;
  bool bound_ = false;
};

class OwnNameServerTest : public KelvraTest {};

// The first pass gets no answer in time and drops its datagram (30020 says
// so); the answer that comes later serves the next pass, whose own look-up
// is late again. Neither pass waits for the name server beyond one second.
TEST_F(OwnNameServerTest, LateAnswerServesTheNextPass) {
  if (std::getenv(kMarker) == nullptr) {
    RunWithOwnNameServer();
    return;
  }
  SetEnvForTesting(nullptr);  // the real clock, resolver and sockets
  LateNameServer server;
  ASSERT_TRUE(server.running()) << "cannot serve 127.0.0.1:53: " << std::strerror(errno);
  Receiver receiver;
  ASSERT_TRUE(receiver.bound()) << std::strerror(errno);
  event_log().AppName = "WOLTRAX";
  event_log().BaseName = "WOLTRAX";
  event_log().Level = 9;
  event_log().SyslogHost = kHost;
  Env* env = GetEnv();

  const auto pass = [this, env](const std::string& text) {
    const uint32_t start = env->TickCount();
    {
      const SyslogBatch batch;
      SendSyslog(event_log(), text, 5, 16);
      SendSyslog(event_log(), text + " again", 5, 16);
    }
    return env->TickCount() - start;
  };

  const uint32_t first_ms = pass("first");
  EXPECT_GE(first_ms, kResolveTimeoutMs - 50);
  EXPECT_LT(first_ms, static_cast<uint32_t>(kAnswerDelayMs));
  EXPECT_TRUE(receiver.Take(100).empty());
  WaitForLookUpsForTesting();  // the late answer comes in meanwhile

  const uint32_t second_ms = pass("second");
  EXPECT_LT(second_ms, static_cast<uint32_t>(kAnswerDelayMs));
  const std::vector<std::string> received = receiver.Take(1000);
  ASSERT_EQ(received.size(), 2u);
  EXPECT_NE(received[0].find(": %WOLTRAX: second"), std::string::npos) << received[0];
  EXPECT_NE(received[1].find(": %WOLTRAX: second again"), std::string::npos) << received[1];
  EXPECT_EQ(server.queries(), 2);

  int unresolved = 0;
  for (const auto& line :
       ParseCsvLog(ReadFileText("WOLTRAX-" + FormatDateTime("yyyymmdd", env->Now()) + ".CSV")))
    if (line.code == "30020") ++unresolved;
  EXPECT_EQ(unresolved, 1);
  WaitForLookUpsForTesting();
}

}  // namespace
}  // namespace kelvra
