// Threads that cannot be started: the service application ends the run
// with a word and status 1, never an abort; what escapes the service
// thread does the same.

#include "os/threads.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <string>

#include "common/exit_status.h"
#include "host/service_application.h"
#include "os/env.h"

namespace kelvra {
namespace {

// A module that records whether its body ran, and may fail in it with
// something that is no std::exception.
class RecordingModule : public ServiceModule {
 public:
  explicit RecordingModule(bool fail) : fail_(fail) {}
  void Execute(ServiceThread&) override {
    executed = true;
    if (fail_) throw 42;
  }
  bool EndedByError() const override { return false; }
  void OnStop(bool& stopped) override { stopped = true; }
  void OnShutdown() override {}

  std::atomic<bool> executed{false};

 private:
  bool fail_;
};

// Keeps the test's signal mask, which serving changes, and turns the
// injected thread failures off again.
class ServeGuard {
 public:
  ServeGuard() {
    SetEnvForTesting(nullptr);
    pthread_sigmask(SIG_SETMASK, nullptr, &saved_);
  }
  ~ServeGuard() {
    FailThreadStartsForTesting(0);
    pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
  }

 private:
  sigset_t saved_;
};

TEST(ServiceApplicationThreads, FailuresOfTheServiceThreadEndTheRunWithStatusOne) {
  const struct {
    const char* what;
    bool start_fails;
    bool body_fails;
    bool executed;
    std::string said;
  } kCases[] = {
      {"no thread", true, false, false,
       "Kelvra cannot start its service thread: Resource temporarily unavailable (exit status "
       "1)\n"},
      {"a failure no handler took", false, true, true,
       "Kelvra ends: its service thread failed (exit status 1)\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    ServeGuard guard;
    RecordingModule module(c.body_fails);
    if (c.start_fails) FailThreadStartsForTesting(1);
    ::testing::internal::CaptureStderr();
    const int status = RunServiceApplication(ApplicationAction::kServe, false,
                                             {"KelvraService", "Kelvra Srvc", ""}, module, {});
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.said);
    EXPECT_EQ(status, kExitFailure);
    EXPECT_EQ(module.executed, c.executed);
  }
}

TEST(ServiceApplicationThreads, StartThreadAnswersInsteadOfRaising) {
  ServeGuard guard;
  std::thread thread;
  int error = 0;
  FailThreadStartsForTesting(1);
  EXPECT_FALSE(StartThread([] {}, &thread, &error));
  EXPECT_EQ(error, EAGAIN);
  EXPECT_FALSE(thread.joinable());
  std::atomic<bool> ran{false};
  EXPECT_TRUE(StartThread([&ran] { ran = true; }, &thread, &error));
  thread.join();
  EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace kelvra
