#include "host/reload_answer.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "common/exit_status.h"
#include "host/service_thread.h"
#include "tests/fixtures/test_support.h"

namespace kelvra {
namespace {

using testing_support::KelvraTest;

// The client's view of the machine: which program a process runs, what it
// says on standard error, and, when fake_wait is set, waits that only move
// the fake clock.
class ClientEnv : public EnvWrapper {
 public:
  ClientEnv(testing_support::FakeEnv* fake) : EnvWrapper(fake), fake_(fake) {}
  bool ReadSymlink(const std::string& path, std::string* target) override {
    if (path == "/proc/" + std::to_string(service_pid) + "/exe") {
      *target = fake_->executable_path + " (deleted)";  // replaced since it started
      return true;
    }
    return EnvWrapper::ReadSymlink(path, target);
  }
  bool WaitReadable(int fd, uint32_t timeout_ms) override {
    if (!fake_wait) return EnvWrapper::WaitReadable(fd, timeout_ms);
    fake_->ticks += timeout_ms;
    waited_ms += timeout_ms;
    return false;
  }
  void WriteStandardError(std::string_view data) override { said.append(data); }

  pid_t service_pid = -1;
  bool fake_wait = false;
  uint64_t waited_ms = 0;
  std::string said;

 private:
  testing_support::FakeEnv* fake_;
};

class ReloadClientTest : public KelvraTest {
 protected:
  void SetUp() override {
    KelvraTest::SetUp();
    SetEnvForTesting(&client_env_);
    pthread_sigmask(SIG_BLOCK, nullptr, &saved_mask_);
  }
  void TearDown() override {
    SetEnvForTesting(&env_);
    if (child_ > 0) {
      ::kill(child_, SIGKILL);
      ::waitpid(child_, nullptr, 0);
    }
    // The signals the client and the stand-in blocked go back as they were,
    // none of them left pending.
    sigset_t taken;
    sigemptyset(&taken);
    sigaddset(&taken, SIGHUP);
    sigaddset(&taken, ReloadAnswerSignal());
    const timespec no_wait{0, 0};
    while (sigtimedwait(&taken, nullptr, &no_wait) > 0) {
    }
    pthread_sigmask(SIG_SETMASK, &saved_mask_, nullptr);
    KelvraTest::TearDown();
  }

  // A stand-in for the service: takes one SIGHUP and, when it asks for an
  // answer, answers with applied (answer true) or does not answer at all.
  void StartService(bool answer, bool applied) {
    sigset_t hup;
    sigemptyset(&hup);
    sigaddset(&hup, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &hup, nullptr);
    child_ = ::fork();
    ASSERT_GE(child_, 0);
    if (child_ == 0) {
      siginfo_t info;
      if (sigwaitinfo(&hup, &info) != SIGHUP) ::_exit(3);
      const pid_t client = ReloadRequester(info);
      if (client == 0) ::_exit(4);
      if (answer) SendReloadAnswer(client, applied);
      ::pause();
      ::_exit(0);
    }
    client_env_.service_pid = child_;
  }

  ClientEnv client_env_{&env_};
  pid_t child_ = -1;
  sigset_t saved_mask_;
};

TEST_F(ReloadClientTest, AnswersWithTheServicesOutcome) {
  struct Case {
    bool applied;
    int status;
    const char* said;
  };
  const Case cases[] = {
      {true, kExitOk, "applied the settings file; they are in use now"},
      {false, kExitFailure, "refused the settings file; the settings in use stay"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.applied);
    client_env_.said.clear();
    StartService(/*answer=*/true, c.applied);
    EXPECT_EQ(RunReloadClient(std::to_string(child_)), c.status);
    EXPECT_NE(client_env_.said.find(c.said), std::string::npos) << client_env_.said;
    ::kill(child_, SIGKILL);
    ::waitpid(child_, nullptr, 0);
    child_ = -1;
  }
}

// A service that never answers costs the client its deadline on the clock,
// no more, and the reload fails.
TEST_F(ReloadClientTest, NoAnswerWithinTheDeadlineFails) {
  StartService(/*answer=*/false, false);
  client_env_.fake_wait = true;
  EXPECT_EQ(RunReloadClient(std::to_string(child_)), kExitFailure);
  EXPECT_EQ(client_env_.waited_ms, kReloadAnswerWaitMs);
  EXPECT_NE(client_env_.said.find("no answer from PID " + std::to_string(child_) + " within 30 s"),
            std::string::npos)
      << client_env_.said;
}

// Nothing is sent to a process that is not this program: a SIGHUP would end
// it (here: this test).
TEST_F(ReloadClientTest, SendsNothingToAnotherProgramOrToNoProcessId) {
  EXPECT_EQ(RunReloadClient(std::to_string(::getpid())), kExitFailure);
  EXPECT_NE(client_env_.said.find("nothing was sent"), std::string::npos) << client_env_.said;
  for (const char* text : {"", "0", "1", "-5", "12a", "4711 ", "9999999999"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(RunReloadClient(text), kExitUsage);
  }
}

// A client still waiting when the service ends hears "not applied" at
// once instead of waiting out its deadline.
TEST_F(KelvraTest, ReloadsStillWaitingWhenTheServiceEndsAreAnsweredNotApplied) {
  struct NoHandlers : ServiceHandlers {
    void OnStop(bool&) override {}
    void OnShutdown() override {}
  } handlers;
  ServiceThread thread(&handlers, nullptr);
  std::vector<std::pair<pid_t, bool>> answers;
  thread.SetReloadAnswer(
      [&](pid_t client, bool applied) { answers.push_back({client, applied}); });
  thread.PostReload(4242);
  thread.PostReload(0);  // a plain SIGHUP: nobody to answer
  thread.AnswerWaitingReloads();
  thread.AnswerWaitingReloads();  // each is answered once
  const std::vector<std::pair<pid_t, bool>> expected = {{4242, false}};
  EXPECT_EQ(answers, expected);
}

TEST(ReloadRequest, OnlyAQueuedHangUpCarryingItsSendersIdAsksForAnAnswer) {
  struct Case {
    int signal_number;
    int code;
    pid_t pid;
    int value;
    pid_t requester;
  };
  const Case cases[] = {
      {SIGHUP, SI_QUEUE, 4242, 4242, 4242},
      {SIGHUP, SI_USER, 4242, 4242, 0},  // kill -HUP: no answer
      {SIGHUP, SI_QUEUE, 4242, 1, 0},
      {SIGTERM, SI_QUEUE, 4242, 4242, 0},
  };
  for (const Case& c : cases) {
    siginfo_t info{};
    info.si_signo = c.signal_number;
    info.si_code = c.code;
    info.si_pid = c.pid;
    info.si_value.sival_int = c.value;
    EXPECT_EQ(ReloadRequester(info), c.requester);
  }
}

}  // namespace
}  // namespace kelvra
