#include "os/bounded_worker.h"

#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "os/env.h"

namespace kelvra {

struct BoundedWorker::State {
  State() : done_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~State() {
    if (done_fd >= 0) ::close(done_fd);
  }

  // Takes the done signal of the last job. Called with mutex held.
  void TakeDoneSignal() {
    uint64_t count = 0;
    ssize_t ignored = ::read(done_fd, &count, sizeof count);  // one read resets it
    (void)ignored;
  }

  std::mutex mutex;
  std::condition_variable wake;  // a job arrived or ended, or the owner went
  // The job, run by the worker while busy and released by the caller's
  // thread afterwards, so that the worker frees nothing (a thread that
  // frees memory gets a malloc arena of its own, a few pages to keep).
  std::function<void()> job;
  bool has_job = false;
  bool stale_signal = false;  // a job that ran out of time has signalled since
  bool busy = false;          // from handing a job over until it has ended
  bool started = false;
  bool quit = false;
  const int done_fd;  // readable once the job has ended
};

BoundedWorker::BoundedWorker() : state_(std::make_shared<State>()) {}

BoundedWorker::~BoundedWorker() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->quit = true;
  state_->wake.notify_all();
}

bool BoundedWorker::Busy() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->busy;
}

void BoundedWorker::WaitIdleForTesting() const {
  std::unique_lock<std::mutex> lock(state_->mutex);
  state_->wake.wait(lock, [this] { return !state_->busy; });
}

BoundedWorker::Outcome BoundedWorker::Run(std::function<void()> job, uint32_t timeout_ms) {
  State& state = *state_;
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    if (state.done_fd < 0) return Outcome::kNoWorker;
    if (!state.started) {
      // The thread inherits the creator's signal mask: with every signal
      // blocked there, the stop and pause signals always reach the threads
      // that wait for them, never a worker stuck in the kernel.
      sigset_t all, old;
      sigfillset(&all);
      pthread_sigmask(SIG_SETMASK, &all, &old);
      try {
        std::thread(WorkerLoop, state_).detach();
        state.started = true;
      } catch (const std::system_error&) {
      }
      pthread_sigmask(SIG_SETMASK, &old, nullptr);
      if (!state.started) return Outcome::kNoWorker;
    }
    if (state.busy) return Outcome::kStillBusy;
    if (state.stale_signal) {
      state.TakeDoneSignal();
      state.stale_signal = false;
    }
    state.job = std::move(job);
    state.has_job = true;
    state.busy = true;
    state.wake.notify_all();
  }
  GetEnv()->WaitReadable(state.done_fd, timeout_ms);
  std::lock_guard<std::mutex> lock(state.mutex);
  // Whatever the wait said, the job counts as done once it has ended; the
  // lock orders its result before the caller's reading of it.
  if (state.busy) {
    state.stale_signal = true;
    return Outcome::kTimedOut;
  }
  state.TakeDoneSignal();
  state.job = nullptr;
  return Outcome::kDone;
}

void BoundedWorker::WorkerLoop(std::shared_ptr<State> state) {
  std::unique_lock<std::mutex> lock(state->mutex);
  for (;;) {
    state->wake.wait(lock, [&] { return state->has_job || state->quit; });
    if (!state->has_job) return;
    state->has_job = false;
    lock.unlock();
    try {
      state->job();  // the caller leaves it alone while busy
    } catch (...) {
      // A failed job simply ends; its result stays unset.
    }
    lock.lock();
    state->busy = false;
    state->wake.notify_all();
    const uint64_t one = 1;
    ssize_t ignored = ::write(state->done_fd, &one, sizeof one);
    (void)ignored;
  }
}

}  // namespace kelvra
