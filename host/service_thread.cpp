/*
 * Carries control requests from the signal thread to the service thread. Posters append to a
 * mutex-guarded deque and wake the waiter, and the service thread drains the deque in
 * ProcessRequests or cuts WaitForRequestOrDue short. Processes that asked for a reload are queued
 * beside the requests. Each gets the answer of the next reload carried out, or "not applied" from
 * AnswerWaitingReloads after the thread ends. Watchdog pings go out through notify_ once half the
 * interval has passed, both from the waits here and from ReportServiceProgress through a
 * process-wide pointer to the live object.
 */
#include "host/service_thread.h"

#include <atomic>

namespace kelvra {
namespace {

// The ServiceThread constructed last; ReportServiceProgress reaches it without a reference.
std::atomic<ServiceThread*> g_progress_target{nullptr};

}  // namespace

void ReportServiceProgress() {
  ServiceThread* thread = g_progress_target.load(std::memory_order_acquire);
  if (thread != nullptr) thread->KeepWatchdogHappy();
}

ServiceThread::ServiceThread(ServiceHandlers* handlers,
                             std::function<void(const std::string&)> notify)
    : handlers_(handlers), notify_(std::move(notify)), waiter_(GetEnv()->NewWaiter()) {
  g_progress_target.store(this, std::memory_order_release);
}

ServiceThread::~ServiceThread() {
  ServiceThread* self = this;
  // Clears the pointer only while it still names this object, so destroying an older object never
  // detaches a newer one.
  g_progress_target.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
}

void ServiceThread::PostRequest(ServiceControl code) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.push_back(code);
  }
  waiter_->Wake();
}

void ServiceThread::PostReload(pid_t requester) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A plain SIGHUP (requester 0) still queues a reload, but nobody is recorded to be answered.
    if (requester > 0) reload_requesters_.push_back(requester);
    requests_.push_back(ServiceControl::kReload);
  }
  waiter_->Wake();
}

void ServiceThread::AnswerWaitingReloads() {
  std::vector<pid_t> waiting;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Swapping under the lock lets answer_ run outside it, and each requester is answered once.
    waiting.swap(reload_requesters_);
  }
  if (answer_)
    for (const pid_t requester : waiting) answer_(requester, false);
}

bool ServiceThread::HasRequest() {
  std::lock_guard<std::mutex> lock(mutex_);
  return !requests_.empty();
}

bool ServiceThread::TakeRequest(ServiceControl* code) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (requests_.empty()) return false;
  *code = requests_.front();
  requests_.pop_front();
  return true;
}

void ServiceThread::Send(const std::string& assignments) {
  if (notify_) notify_(assignments);
}

void ServiceThread::ReportRunning(const std::string& status) {
  status_ = status;
  Send("READY=1\nSTATUS=" + status);
}

void ServiceThread::ReportStatus(const std::string& status) {
  status_ = status;
  Send("STATUS=" + status);
}

int64_t ServiceThread::MsUntilPing() {
  if (watchdog_interval_ms_ == 0) return -1;
  // Unsigned tick subtraction stays correct when the 32-bit counter wraps. With an interval of
  // 10000 ms, half is 5000: 3000 ms since the last ping gives 2000, and 6000 ms gives 1.
  const uint32_t since = GetEnv()->TickCount() - last_ping_tick_;
  const uint64_t half = watchdog_interval_ms_ / 2;
  return since >= half ? 1 : static_cast<int64_t>(half - since);
}

void ServiceThread::WaitForRequestOrDue(int64_t due_unix_ms) {
  Env* env = GetEnv();
  for (;;) {
    KeepWatchdogHappy();
    if (HasRequest()) return;
    const int64_t now = env->UnixTimeMs();
    if (now > due_unix_ms) return;
    // A millisecond past due, as the due moment itself is not later. The
    // clock is read again after every wake, so a set clock or an early wake
    // only leads to another wait.
    int64_t wait_ms = due_unix_ms - now + 1;
    const int64_t ping_ms = MsUntilPing();
    // Waits for whichever comes first, the due moment or the next ping.
    if (ping_ms >= 0 && ping_ms < wait_ms) wait_ms = ping_ms;
    waiter_->Wait(wait_ms);
  }
}

void ServiceThread::KeepWatchdogHappy() {
  if (watchdog_interval_ms_ == 0) return;
  const uint32_t now = GetEnv()->TickCount();
  // An interval of 10000 ms sends at most one ping every 5000 ms.
  if (now - last_ping_tick_ >= watchdog_interval_ms_ / 2) {
    last_ping_tick_ = now;
    Send("WATCHDOG=1");
  }
}

bool ServiceThread::Carry(ServiceControl code) {
  switch (code) {
    case ServiceControl::kStop: {
      Send("STOPPING=1\nSTATUS=Stopping");
      // Starts true, so a handler that leaves it untouched grants the stop; a refused stop
      // restores the previous status line.
      bool stopped = true;
      handlers_->OnStop(stopped);
      if (stopped) {
        terminated_ = true;
        return false;
      }
      Send("STATUS=" + status_);
      return true;
    }
    case ServiceControl::kShutdown:
      Send("STOPPING=1\nSTATUS=Shutting down");
      handlers_->OnShutdown();
      terminated_ = true;
      return false;
    case ServiceControl::kPause:
      if (!paused_) {
        paused_ = true;
        Send("STATUS=Paused");
      }
      return true;
    case ServiceControl::kContinue:
      if (paused_) {
        paused_ = false;
        Send("STATUS=" + status_);
      }
      return true;
    case ServiceControl::kReload: {
      // Those who asked before this reload began get its answer: the file
      // is read after their request.
      std::vector<pid_t> waiting;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        waiting.swap(reload_requesters_);
      }
      // Requesters who post while OnReload runs stay queued for the next reload.
      const bool applied = handlers_->OnReload();
      if (answer_)
        for (const pid_t requester : waiting) answer_(requester, applied);
      return true;
    }
    case ServiceControl::kInterrogate:
      Send("STATUS=" + (paused_ ? std::string("Paused") : status_));
      return true;
  }
  return true;
}

void ServiceThread::ProcessRequests() {
  KeepWatchdogHappy();
  ServiceControl code;
  while (!terminated_) {
    if (TakeRequest(&code)) {
      if (!Carry(code)) return;
      continue;
    }
    // With the queue empty and no pause, control goes back to the caller's work.
    if (!paused_) return;
    // Suspended: nothing runs until continue, stop or shutdown arrives.
    waiter_->Wait(MsUntilPing());
    KeepWatchdogHappy();
  }
}

}  // namespace kelvra
