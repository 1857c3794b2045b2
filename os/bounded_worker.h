#pragma once
// BoundedWorker: runs a call that may block in the kernel for good (a
// statvfs on a dead network mount, a name lookup whose server never
// answers) on a thread of its own, and waits for it only as long as the
// caller allows.

#include <cstdint>
#include <functional>
#include <memory>

namespace kelvra {

class BoundedWorker {
 public:
  enum class Outcome {
    kDone,       // the job ran to its end in time
    kTimedOut,   // the time ran out; the job goes on by itself
    kStillBusy,  // an earlier job that ran out of time has not ended yet
    kNoWorker,   // the worker thread could not be started
  };

  BoundedWorker();
  // Leaves a running job to end by itself; its thread then ends too.
  ~BoundedWorker();
  BoundedWorker(const BoundedWorker&) = delete;
  BoundedWorker& operator=(const BoundedWorker&) = delete;

  // Runs job on the worker thread and waits up to timeout_ms, through the
  // Env's wait so that a faked clock drives it. One job at a time: while a
  // job that ran out of time still runs, later calls answer kStillBusy at
  // once without starting anything, so a call that hangs for good holds
  // one thread and no more. The thread is started at the first call and
  // kept for the next ones; it runs with every signal blocked, so signals
  // reach the threads that wait for them. A job that ran out of time must
  // not touch the caller's objects: hand it copies and let it store its
  // result in shared state (RunFor does). A job that ends by an exception
  // counts as done. One caller at a time.
  Outcome Run(std::function<void()> job, uint32_t timeout_ms);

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

 private:
  struct State;
  static void WorkerLoop(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;  // shared with the worker thread
};

}  // namespace kelvra
