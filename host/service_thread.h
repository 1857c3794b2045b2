#pragma once
// The service thread's side of the service framework: a queue of control
// requests that any thread may post and that the service thread carries out
// when it asks for them, with the stop, shutdown, pause and continue
// behaviour of a service manager.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <sys/types.h>

#include "common/date_time.h"
#include "os/env.h"

namespace kelvra {

enum class ServiceControl { kStop, kPause, kContinue, kShutdown, kInterrogate, kReload };

// What the framework calls on the service's module, on the service thread.
class ServiceHandlers {
 public:
  virtual ~ServiceHandlers() = default;
  // A stop request; leaving stopped true grants it.
  virtual void OnStop(bool& stopped) = 0;
  // The system is shutting down; the thread is terminated afterwards.
  virtual void OnShutdown() = 0;
  // The settings are to be read again (SIGHUP); the thread goes on. True
  // when the new settings are in use, false when they were refused and the
  // settings in use stay.
  virtual bool OnReload() { return false; }
};

class ServiceThread {
 public:
  // notify receives state reports ("READY=1", "STOPPING=1", "STATUS=...");
  // it may be empty. Takes its waiter from the Env installed at the time.
  // While the object lives, ReportServiceProgress() feeds its watchdog.
  ServiceThread(ServiceHandlers* handlers, std::function<void(const std::string&)> notify);
  ~ServiceThread();
  ServiceThread(const ServiceThread&) = delete;
  ServiceThread& operator=(const ServiceThread&) = delete;

  // Queues a control request and wakes the service thread. Any thread.
  void PostRequest(ServiceControl code);
  // Queues a reload asked for by the process requester, which waits for
  // the answer (0: nobody waits). Any thread.
  void PostReload(pid_t requester);
  // Receives, on the service thread, each waiting requester and whether the
  // reload carried out for it applied the settings. Set before the thread
  // starts; without it nobody is answered.
  void SetReloadAnswer(std::function<void(pid_t requester, bool applied)> answer) {
    answer_ = std::move(answer);
  }
  // Answers every requester still waiting with "not applied": the service
  // ends before their reload was carried out. Call after the service
  // thread has ended.
  void AnswerWaitingReloads();

  // Sleeps until the Unix time (Env::UnixTimeMs) is later than
  // due_unix_ms or a request is waiting, whichever comes first; returns at
  // once when either already holds. Setting the clock wakes the sleep so
  // that the clock is looked at again; a change of the time zone or of
  // summer time does not move the due moment. Pings the watchdog on time
  // meanwhile. Service thread only.
  void WaitForRequestOrDue(int64_t due_unix_ms);

  // Carries out every request already waiting, without waiting for more.
  // A pause suspends the caller here, asleep until continue, stop or
  // shutdown arrives. Service thread only.
  void ProcessRequests();

  bool Terminated() const { return terminated_; }
  bool Paused() const { return paused_; }

  // Reports the running state (READY=1) and a status line.
  void ReportRunning(const std::string& status);
  void ReportStatus(const std::string& status);

  // The watchdog interval systemd asked for; 0 turns pings off. Pings go
  // out when half of it has passed since the last one.
  void SetWatchdogInterval(uint64_t interval_ms) { watchdog_interval_ms_ = interval_ms; }
  void KeepWatchdogHappy();

 private:
  bool HasRequest();
  bool TakeRequest(ServiceControl* code);
  // Milliseconds until the next ping is due; -1 without a watchdog.
  int64_t MsUntilPing();
  // Returns false when the request ended the thread.
  bool Carry(ServiceControl code);
  void Send(const std::string& assignments);

  ServiceHandlers* handlers_;
  std::function<void(const std::string&)> notify_;
  const std::unique_ptr<Waiter> waiter_;
  std::mutex mutex_;
  std::deque<ServiceControl> requests_;
  std::vector<pid_t> reload_requesters_;  // waiting for the next reload's answer
  std::function<void(pid_t, bool)> answer_;
  bool terminated_ = false;
  bool paused_ = false;
  std::string status_;
  uint64_t watchdog_interval_ms_ = 0;
  uint32_t last_ping_tick_ = 0;
};

// Long work on the service thread (a check pass) calls this at its steps to
// show that it still moves on: the live ServiceThread then pings systemd's
// watchdog when a ping is due, so that only a process that is truly stuck
// misses its pings. Does nothing without a ServiceThread. Service thread only.
void ReportServiceProgress();

}  // namespace kelvra
