#pragma once
// BoundedWorker: runs a call that may block in the kernel for good (a
// statvfs on a dead network mount, a name lookup whose server never
// answers) on a thread of its own, and waits for it only as long as the
// caller allows.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace kelvra {

// Every BoundedWorker draws its thread from one process-wide set: while no
// job hangs, one thread serves all of them in turn (the drive query and the
// name look-up alike). A job that runs out of time keeps its thread; the
// next job of another worker then gets a thread of its own, which ends
// again once two threads are idle. The threads are small (kWorkerStackBytes
// of stack) and run with every signal blocked.
constexpr size_t kWorkerStackBytes = 256 * 1024;

class BoundedWorker {
 public:
  enum class Outcome {
    kDone,       // the job ran to its end in time
    kTimedOut,   // the time ran out; the job goes on by itself
    kStillBusy,  // an earlier job that ran out of time has not ended yet
    kNoWorker,   // no thread could be started to run the job
  };

  BoundedWorker();
  // Leaves a running job to end by itself; its thread then serves others.
  ~BoundedWorker();
  BoundedWorker(const BoundedWorker&) = delete;
  BoundedWorker& operator=(const BoundedWorker&) = delete;

  // Runs job on a worker thread and waits up to timeout_ms, through the
  // Env's wait so that a faked clock drives it. One job of this worker at
  // a time: while a job that ran out of time still runs, later calls answer
  // kStillBusy at once without starting anything, so a call that hangs for
  // good holds one thread and no more. Other workers are not held up by it.
  // A job that ran out of time must not touch the caller's objects: hand it
  // copies and let it store its result in shared state (RunFor does). A job
  // that ends by an exception counts as done. One caller at a time.
  Outcome Run(std::function<void()> job, uint32_t timeout_ms);

  // Run in two halves, so that one caller can have the jobs of several
  // workers run at once: Start hands job over without waiting (kDone when
  // it was handed; kStillBusy or kNoWorker as Run answers them, with
  // nothing handed). While it runs, DoneFd() becomes readable once it has
  // ended; the caller waits on it as long as it allows (Env::WaitReadable
  // or WaitAnyReadable) and then calls Collect exactly once: kDone when the
  // job has ended, kTimedOut when it still runs (it then goes on by itself,
  // and later Starts answer kStillBusy until it ends).
  Outcome Start(std::function<void()> job);
  int DoneFd() const;
  Outcome Collect();

  // Starts jobs[i] on workers[i] (distinct workers) as Start does, each
  // with its outcome, but queued together for one thread to run in turn:
  // calls that answer at once (a statvfs of a sound file system) then cost
  // one thread, not one each. A job that hangs would hold up those queued
  // behind it, so a caller that waits for them and sees no answer soon
  // calls StartThreadsForWaitingJobs, after which every job still queued
  // has a thread of its own.
  static std::vector<Outcome> StartTogether(const std::vector<BoundedWorker*>& workers,
                                            std::vector<std::function<void()>> jobs);
  static void StartThreadsForWaitingJobs();

  // Runs call as above and, when it was done in time, stores its result in
  // *result; otherwise *result is left alone.
  template <typename T>
  Outcome RunFor(std::function<T()> call, uint32_t timeout_ms, T* result) {
    auto slot = std::make_shared<T>();
    const Outcome outcome = Run([slot, call] { *slot = call(); }, timeout_ms);
    if (outcome == Outcome::kDone) *result = *slot;
    return outcome;
  }

  // True while a job runs (after its time ran out, until it ends).
  bool Busy() const;

  // Blocks until no job runs, however long that takes.
  void WaitIdleForTesting() const;

  // How many worker threads live now, busy or idle.
  static int ThreadsForTesting();

 private:
  // Takes job for this worker (busy from then); kStillBusy or kNoWorker as
  // Run answers them, with nothing taken. Unprepare gives it back unrun.
  Outcome Prepare(std::function<void()> job);
  void Unprepare();

  struct State;
  friend class WorkerThreads;
  std::shared_ptr<State> state_;  // shared with the thread running its job
};

}  // namespace kelvra
