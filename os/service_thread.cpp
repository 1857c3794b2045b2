/*
 * Queues control requests under a mutex so that any thread may post them, while the service thread
 * drains them in ProcessRequests and carries each one out. The results go to the notify callback
 * as KEY=value lines. The paused and terminated flags, the saved status and the watchdog tick are
 * used without the lock, so they belong to the service thread alone. The saved status is what
 * continue, a refused stop and interrogate report again.
 */
#include "os/service_thread.h"

#include "os/env.h"

namespace kelvra {

ServiceThread::ServiceThread(ServiceHandlers* handlers,
                             std::function<void(const std::string&)> notify)
    : handlers_(handlers), notify_(std::move(notify)) {}

void ServiceThread::PostRequest(ServiceControl code) {
  std::lock_guard<std::mutex> lock(mutex_);
  requests_.push_back(code);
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

void ServiceThread::KeepWatchdogHappy() {
  if (watchdog_interval_ms_ == 0) return;
  const uint32_t now = GetEnv()->TickCount();
  // The unsigned subtraction stays right across a wrap of the tick counter. With a 10,000 ms
  // interval, a ping goes out once 5,000 ms have passed since the last one.
  if (now - last_ping_tick_ >= watchdog_interval_ms_ / 2) {
    last_ping_tick_ = now;
    Send("WATCHDOG=1");
  }
}

bool ServiceThread::Carry(ServiceControl code) {
  switch (code) {
    case ServiceControl::kStop: {
      Send("STOPPING=1\nSTATUS=Stopping");
      bool stopped = true;
      handlers_->OnStop(stopped);
      // A refused stop sends the saved status again, replacing the Stopping line.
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
    case ServiceControl::kInterrogate:
      // Interrogate reports Paused without changing the saved status, so that continue can restore
      // it.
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
      // Once a request ends the thread, the method returns at once and leaves any later requests
      // in the queue.
      if (!Carry(code)) return;
      continue;
    }
    // With the queue empty, a running thread returns at once; only a paused one keeps looping.
    if (!paused_) return;
    // Suspended: nothing runs until continue, stop or shutdown arrives.
    GetEnv()->SleepMs(kPausePollMs);
    KeepWatchdogHappy();
  }
}

}  // namespace kelvra
