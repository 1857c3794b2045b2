// The bounded worker on the real clock (a job that blocks on a pipe) and on
// the fake one (a job that hangs in the fault-injecting environment).

#include "os/bounded_worker.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <vector>

#include "os/env.h"
#include "os/threads.h"
#include "tests/fixtures/fault_injection_env.h"
#include "tests/fixtures/test_support.h"

namespace kelvra {
namespace {

using Outcome = BoundedWorker::Outcome;
using testing_support::FaultInjectionEnv;
using testing_support::KelvraTest;

// A job blocked in the kernel (here: reading a pipe nobody writes yet) runs
// out of time, holds the worker until it ends, and blocks no later caller;
// once it has ended the worker serves again.
TEST(BoundedWorker, JobBlockedInTheKernelTimesOutAndHoldsTheWorkerUntilItEnds) {
  SetEnvForTesting(nullptr);
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  BoundedWorker worker;

  int answer = 0;
  EXPECT_EQ(worker.RunFor<int>([] { return 42; }, 10000, &answer), Outcome::kDone);
  EXPECT_EQ(answer, 42);

  std::atomic<int> started{0};
  const std::function<int()> blocked = [&started, fd = pipe_fds[0]] {
    ++started;
    char byte = 0;
    return ::read(fd, &byte, 1) == 1 ? byte : -1;
  };
  answer = 0;
  EXPECT_EQ(worker.RunFor(blocked, 20, &answer), Outcome::kTimedOut);
  EXPECT_EQ(worker.RunFor(blocked, 20, &answer), Outcome::kStillBusy);
  EXPECT_EQ(answer, 0);
  EXPECT_EQ(started, 1);
  EXPECT_TRUE(worker.Busy());

  ASSERT_EQ(::write(pipe_fds[1], "7", 1), 1);
  worker.WaitIdleForTesting();
  EXPECT_FALSE(worker.Busy());
  // The late result of the abandoned job does not pass for the next one's.
  EXPECT_EQ(worker.RunFor<int>([] { return 5; }, 10000, &answer), Outcome::kDone);
  EXPECT_EQ(answer, 5);
  ::close(pipe_fds[0]);
  ::close(pipe_fds[1]);
}

// Whether the number of worker threads becomes count within 5 s: a thread
// that is no longer needed ends just after its job has.
bool WorkerThreadsBecome(int count) {
  for (int i = 0; i < 500; ++i) {
    if (BoundedWorker::ThreadsForTesting() == count) return true;
    ::poll(nullptr, 0, 10);
  }
  return false;
}

// Workers share their threads: while nothing hangs, one thread serves them
// all. A job that hangs keeps its thread and holds up no other worker, and
// the thread started meanwhile ends once the hung job is over.
TEST(BoundedWorker, WorkersShareOneThreadUnlessAJobHangs) {
  SetEnvForTesting(nullptr);
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  BoundedWorker drive;
  BoundedWorker look_up;
  int answer = 0;
  EXPECT_EQ(drive.RunFor<int>([] { return 1; }, 10000, &answer), Outcome::kDone);
  EXPECT_EQ(look_up.RunFor<int>([] { return 2; }, 10000, &answer), Outcome::kDone);
  EXPECT_EQ(answer, 2);
  EXPECT_TRUE(WorkerThreadsBecome(1));

  const std::function<int()> blocked = [fd = pipe_fds[0]] {
    char byte = 0;
    return ::read(fd, &byte, 1) == 1 ? byte : -1;
  };
  EXPECT_EQ(drive.RunFor(blocked, 20, &answer), Outcome::kTimedOut);
  EXPECT_EQ(look_up.RunFor<int>([] { return 3; }, 10000, &answer), Outcome::kDone);
  EXPECT_EQ(answer, 3);
  EXPECT_EQ(look_up.RunFor<int>([] { return 4; }, 10000, &answer), Outcome::kDone);
  EXPECT_EQ(BoundedWorker::ThreadsForTesting(), 2);

  ASSERT_EQ(::write(pipe_fds[1], "7", 1), 1);
  drive.WaitIdleForTesting();
  EXPECT_TRUE(WorkerThreadsBecome(1));
  EXPECT_EQ(drive.RunFor<int>([] { return 5; }, 10000, &answer), Outcome::kDone);
  EXPECT_EQ(answer, 5);
  ::close(pipe_fds[0]);
  ::close(pipe_fds[1]);
}

// Jobs started together share one thread while they answer at once; a job
// that hangs holds up those queued behind it until each waiting job is
// given a thread of its own, after which they answer while it still hangs.
TEST(BoundedWorker, JobsStartedTogetherShareAThreadUntilTheyAreGivenTheirOwn) {
  SetEnvForTesting(nullptr);
  BoundedWorker workers[4];
  std::vector<BoundedWorker*> all = {&workers[0], &workers[1], &workers[2], &workers[3]};
  std::atomic<int> done{0};
  std::vector<std::function<void()>> quick(4, [&done] { ++done; });
  for (const Outcome started : BoundedWorker::StartTogether(all, quick))
    EXPECT_EQ(started, Outcome::kDone);
  for (BoundedWorker& worker : workers) {
    ASSERT_TRUE(GetEnv()->WaitReadable(worker.DoneFd(), 10000));
    EXPECT_EQ(worker.Collect(), Outcome::kDone);
  }
  EXPECT_EQ(done.load(), 4);
  EXPECT_EQ(BoundedWorker::ThreadsForTesting(), 1);

  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  std::vector<std::function<void()>> jobs = quick;
  jobs[0] = [fd = pipe_fds[0]] {
    char byte = 0;
    (void)!::read(fd, &byte, 1);
  };
  done = 0;
  BoundedWorker::StartTogether(all, jobs);
  // The first hangs on the only thread: the others wait behind it.
  EXPECT_FALSE(GetEnv()->WaitReadable(workers[1].DoneFd(), 100));
  BoundedWorker::StartThreadsForWaitingJobs();
  for (int i = 1; i < 4; ++i) {
    ASSERT_TRUE(GetEnv()->WaitReadable(workers[i].DoneFd(), 10000));
    EXPECT_EQ(workers[i].Collect(), Outcome::kDone);
  }
  EXPECT_EQ(done.load(), 3);
  EXPECT_EQ(workers[0].Collect(), Outcome::kTimedOut);
  ASSERT_EQ(::write(pipe_fds[1], "7", 1), 1);
  workers[0].WaitIdleForTesting();
  EXPECT_TRUE(WorkerThreadsBecome(1));
  ::close(pipe_fds[0]);
  ::close(pipe_fds[1]);
}

// A job for which no thread can be started (a pids limit) is answered at
// once and holds nothing: once threads start again, the worker serves.
TEST(BoundedWorker, WithoutAThreadTheJobIsAnsweredAndTheWorkerServesLater) {
  SetEnvForTesting(nullptr);
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  BoundedWorker hung;
  BoundedWorker look_up;
  int answer = 0;
  // The one idle thread is kept busy, so the next job needs a new thread.
  EXPECT_EQ(hung.RunFor<int>([] { return 1; }, 10000, &answer), Outcome::kDone);
  EXPECT_TRUE(WorkerThreadsBecome(1));
  const std::function<int()> blocked = [fd = pipe_fds[0]] {
    char byte = 0;
    return ::read(fd, &byte, 1) == 1 ? byte : -1;
  };
  EXPECT_EQ(hung.RunFor(blocked, 20, &answer), Outcome::kTimedOut);

  FailThreadStartsForTesting(-1);
  answer = 0;
  EXPECT_EQ(look_up.RunFor<int>([] { return 2; }, 10000, &answer), Outcome::kNoWorker);
  EXPECT_EQ(answer, 0);
  EXPECT_FALSE(look_up.Busy());
  FailThreadStartsForTesting(0);
  EXPECT_EQ(look_up.RunFor<int>([] { return 3; }, 10000, &answer), Outcome::kDone);
  EXPECT_EQ(answer, 3);

  ASSERT_EQ(::write(pipe_fds[1], "7", 1), 1);
  hung.WaitIdleForTesting();
  ::close(pipe_fds[0]);
  ::close(pipe_fds[1]);
}

TEST_F(KelvraTest, BoundedWorkerTimesOutOnTheFakeClockAtOnce) {
  FaultInjectionEnv env(&env_);
  SetEnvForTesting(&env);
  BoundedWorker worker;
  const std::function<DiskSpace()> query = [&env] { return env.DiskSpaceAt("/"); };
  env.HangDiskSpace();
  const TDateTime before = env_.now;
  DiskSpace space;
  space.Total = 1;
  EXPECT_EQ(worker.RunFor(query, 7000, &space), Outcome::kTimedOut);
  EXPECT_NEAR((env_.now - before) * kMsPerDay, 7000, 1e-3);
  EXPECT_EQ(space.Total, 1);
  EXPECT_EQ(worker.RunFor(query, 7000, &space), Outcome::kStillBusy);
  EXPECT_EQ(env.DiskSpaceCalls(), 1);

  env.ReleaseDiskSpace();
  worker.WaitIdleForTesting();
  env_.disks["/"] = DiskSpace{100, 40};
  EXPECT_EQ(worker.RunFor(query, 7000, &space), Outcome::kDone);
  EXPECT_EQ(space.Total, 100);
  EXPECT_NEAR((env_.now - before) * kMsPerDay, 7000, 1e-3);
  SetEnvForTesting(&env_);
}

}  // namespace
}  // namespace kelvra
