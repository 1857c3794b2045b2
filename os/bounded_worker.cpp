#include "os/bounded_worker.h"

#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "os/env.h"
#include "os/threads.h"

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

  // Runs the job. Worker thread.
  void RunJob() {
    try {
      job();  // the caller leaves it alone while busy
    } catch (...) {
      // A failed job simply ends; its result stays unset.
    }
  }

  // Marks the job ended and signals done_fd. Worker thread.
  void MarkEnded() {
    std::lock_guard<std::mutex> lock(mutex);
    busy = false;
    ended.notify_all();
    const uint64_t one = 1;
    ssize_t ignored = ::write(done_fd, &one, sizeof one);
    (void)ignored;
  }

  mutable std::mutex mutex;
  mutable std::condition_variable ended;  // the job has ended
  // The job, run by the worker while busy and released by the caller's
  // thread afterwards.
  std::function<void()> job;
  bool stale_signal = false;  // a job that ran out of time has signalled since
  bool busy = false;          // from handing a job over until it has ended
  const int done_fd;          // readable once the job has ended
};

// The threads that run the jobs of every BoundedWorker. Kept for the
// process's lifetime: a job that outlives its caller may still run at exit.
class WorkerThreads {
 public:
  static WorkerThreads& Get() {
    static auto* threads = new WorkerThreads;
    return *threads;
  }

  // Queues the job of state for an idle thread, starting a thread when
  // none is idle. False, with nothing queued, when none could be started.
  bool Hand(std::shared_ptr<BoundedWorker::State> state) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      queue_.push_back(std::move(state));
      if (idle_ < static_cast<int>(queue_.size())) {
        if (StartThread()) {
          ++threads_;
          ++idle_;  // it takes the job as soon as it runs
          return true;
        }
        queue_.pop_back();
        return false;
      }
    }
    // Woken after the lock is given up, so that the idle thread does not
    // wake only to wait for the lock its waker still holds. It looks at
    // the queue under the lock, so it cannot miss the job.
    work_.notify_one();
    return true;
  }

  // Queues the jobs of states together. While a thread is idle they wait
  // for it in turn; with none idle, one thread is started for them all.
  // False, with nothing queued, when no thread could be started then.
  bool HandTogether(const std::vector<std::shared_ptr<BoundedWorker::State>>& states) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (idle_ == 0) {
        if (!StartThread()) return false;
        ++threads_;
        ++idle_;
      }
      queue_.insert(queue_.end(), states.begin(), states.end());
    }
    work_.notify_all();
    return true;
  }

  // Gives every queued job a thread that takes it at once. Returns false
  // when a thread could not be started (the jobs then wait their turn).
  bool StartThreadsForQueued() {
    std::lock_guard<std::mutex> lock(mutex_);
    while (idle_ < static_cast<int>(queue_.size())) {
      if (!StartThread()) return false;
      ++threads_;
      ++idle_;
    }
    return true;
  }

  int Count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return threads_;
  }

 private:
  WorkerThreads() { queue_.reserve(4); }

  // Called with mutex_ held.
  bool StartThread() {
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return false;
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    // A statvfs or a name look-up needs little stack; the default of 8 MB
    // would only reserve address space.
    pthread_attr_setstacksize(&attributes, kWorkerStackBytes);
    // The thread inherits the creator's signal mask: with every signal
    // blocked there, the stop and pause signals always reach the threads
    // that wait for them, never a worker stuck in the kernel.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    pthread_t thread;
    const bool started = CreateThread(&thread, &attributes, Loop, this) == 0;
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    pthread_attr_destroy(&attributes);
    return started;
  }

  static void* Loop(void* self) {
    static_cast<WorkerThreads*>(self)->Serve();
    return nullptr;
  }

  void Serve() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      work_.wait(lock, [this] { return !queue_.empty(); });
      --idle_;
      std::shared_ptr<BoundedWorker::State> state = std::move(queue_.front());
      queue_.erase(queue_.begin());
      lock.unlock();
      state->RunJob();
      lock.lock();
      // One idle thread is enough; a thread started while another's job
      // hung ends once that one is free again. Either is settled before the
      // job's end is signalled, so that a caller who hands over its next
      // job at once finds this thread free instead of starting another.
      const bool surplus = idle_ > static_cast<int>(queue_.size());
      if (surplus)
        --threads_;
      else
        ++idle_;
      lock.unlock();
      state->MarkEnded();
      state.reset();
      if (surplus) return;
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable work_;  // a job was queued
  std::vector<std::shared_ptr<BoundedWorker::State>> queue_;
  int idle_ = 0;  // threads waiting for a job, or started and about to take one
  int threads_ = 0;
};

BoundedWorker::BoundedWorker() : state_(std::make_shared<State>()) {}

BoundedWorker::~BoundedWorker() = default;

bool BoundedWorker::Busy() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->busy;
}

void BoundedWorker::WaitIdleForTesting() const {
  std::unique_lock<std::mutex> lock(state_->mutex);
  state_->ended.wait(lock, [this] { return !state_->busy; });
}

int BoundedWorker::ThreadsForTesting() { return WorkerThreads::Get().Count(); }

BoundedWorker::Outcome BoundedWorker::Prepare(std::function<void()> job) {
  State& state = *state_;
  std::lock_guard<std::mutex> lock(state.mutex);
  if (state.done_fd < 0) return Outcome::kNoWorker;
  if (state.busy) return Outcome::kStillBusy;
  if (state.stale_signal) {
    state.TakeDoneSignal();
    state.stale_signal = false;
  }
  state.job = std::move(job);
  state.busy = true;
  return Outcome::kDone;
}

void BoundedWorker::Unprepare() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->busy = false;
  state_->job = nullptr;
}

BoundedWorker::Outcome BoundedWorker::Start(std::function<void()> job) {
  const Outcome prepared = Prepare(std::move(job));
  if (prepared != Outcome::kDone) return prepared;
  bool handed = false;
  try {
    handed = WorkerThreads::Get().Hand(state_);
  } catch (const std::bad_alloc&) {
    // No room to queue the job: as good as no thread to run it.
  }
  if (!handed) {
    Unprepare();
    return Outcome::kNoWorker;
  }
  return Outcome::kDone;
}

std::vector<BoundedWorker::Outcome> BoundedWorker::StartTogether(
    const std::vector<BoundedWorker*>& workers, std::vector<std::function<void()>> jobs) {
  std::vector<Outcome> outcomes(workers.size(), Outcome::kNoWorker);
  std::vector<std::shared_ptr<State>> handed;
  std::vector<BoundedWorker*> prepared;
  for (size_t i = 0; i < workers.size(); ++i) {
    outcomes[i] = workers[i]->Prepare(std::move(jobs[i]));
    if (outcomes[i] != Outcome::kDone) continue;
    handed.push_back(workers[i]->state_);
    prepared.push_back(workers[i]);
  }
  if (handed.empty()) return outcomes;
  bool queued = false;
  try {
    queued = WorkerThreads::Get().HandTogether(handed);
  } catch (const std::bad_alloc&) {
    // As good as no thread to run them.
  }
  if (!queued) {
    for (BoundedWorker* worker : prepared) worker->Unprepare();
    for (Outcome& outcome : outcomes)
      if (outcome == Outcome::kDone) outcome = Outcome::kNoWorker;
  }
  return outcomes;
}

void BoundedWorker::StartThreadsForWaitingJobs() {
  try {
    WorkerThreads::Get().StartThreadsForQueued();
  } catch (...) {
    // The jobs wait their turn on the threads there are.
  }
}

int BoundedWorker::DoneFd() const { return state_->done_fd; }

BoundedWorker::Outcome BoundedWorker::Collect() {
  State& state = *state_;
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

BoundedWorker::Outcome BoundedWorker::Run(std::function<void()> job, uint32_t timeout_ms) {
  const Outcome started = Start(std::move(job));
  if (started != Outcome::kDone) return started;
  GetEnv()->WaitReadable(state_->done_fd, timeout_ms);
  return Collect();
}

}  // namespace kelvra
