/*
 * Implements a Waiter that blocks in one poll on two descriptors: a non-blocking eventfd that
 * Wake() increments, and a timerfd armed at an absolute real-time moment that is cancelled when
 * the clock is set. An atomic flag set by Wake() is checked before and after the poll, so a wake
 * that comes before Wait starts still ends the next wait at once. Without an eventfd, each poll is
 * capped at kFallbackPollMs so the flag is still seen. Where the timer cannot be armed, the limit
 * goes to poll as milliseconds instead.
 */
#include "os/posix_waiter.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>

namespace kelvra {
namespace {

constexpr int kFallbackPollMs = 100;

class PosixWaiter final : public Waiter {
 public:
  PosixWaiter()
      : event_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
        timer_fd_(::timerfd_create(CLOCK_REALTIME, TFD_CLOEXEC | TFD_NONBLOCK)) {}

  ~PosixWaiter() override {
    if (event_fd_ >= 0) ::close(event_fd_);
    if (timer_fd_ >= 0) ::close(timer_fd_);
  }

  WakeReason Wait(int64_t timeout_ms) override {
    if (woken_.exchange(false)) return Drained(WakeReason::kWoken);
    int poll_ms = -1;
    const bool timer = timeout_ms >= 0 && ArmTimer(timeout_ms);
    // Without a timer, poll's own timeout carries the limit, clamped to INT_MAX: 3,000,000,000 ms
    // becomes 2,147,483,647.
    if (timeout_ms >= 0 && !timer)
      poll_ms = static_cast<int>(timeout_ms > INT_MAX ? INT_MAX : timeout_ms);
    if (event_fd_ < 0 && (poll_ms < 0 || poll_ms > kFallbackPollMs)) poll_ms = kFallbackPollMs;

    // poll ignores a slot with a negative descriptor, so without a timer only the eventfd is
    // watched.
    pollfd fds[2] = {{event_fd_, POLLIN, 0}, {timer ? timer_fd_ : -1, POLLIN, 0}};
    int ready;
    do {
      ready = ::poll(fds, 2, poll_ms);
    } while (ready < 0 && errno == EINTR);
    if (woken_.exchange(false) || (fds[0].revents & POLLIN) != 0)
      return Drained(WakeReason::kWoken);
    if ((fds[1].revents & POLLIN) != 0) {
      uint64_t expirations = 0;
      // A read that fails with ECANCELED means the real-time clock was set while the timer was
      // armed.
      if (::read(timer_fd_, &expirations, sizeof expirations) < 0 && errno == ECANCELED)
        return WakeReason::kClockSet;
    }
    return WakeReason::kTimeLimit;
  }

  void Wake() override {
    woken_.store(true);
    if (event_fd_ < 0) return;
    const uint64_t one = 1;
    // Only fails when the counter is full, and then the wait ends anyway.
    (void)!::write(event_fd_, &one, sizeof one);
  }

 private:
  // An absolute moment of the real-time clock, so that setting the clock
  // cancels the timer and ends the wait at once. Arming again also clears
  // an expiry left over from an earlier wait.
  bool ArmTimer(int64_t timeout_ms) {
    if (timer_fd_ < 0) return false;
    timespec now{};
    if (::clock_gettime(CLOCK_REALTIME, &now) != 0) return false;
    itimerspec spec{};
    spec.it_value.tv_sec = now.tv_sec + static_cast<time_t>(timeout_ms / 1000);
    // Example: now 5 s 900,000,000 ns plus 1,250 ms gives 6 s and 1,150,000,000 ns, which the
    // carry below turns into 7 s 150,000,000 ns.
    spec.it_value.tv_nsec = now.tv_nsec + static_cast<long>(timeout_ms % 1000) * 1000000L;
    if (spec.it_value.tv_nsec >= 1000000000L) {
      spec.it_value.tv_sec += 1;
      spec.it_value.tv_nsec -= 1000000000L;
    }
    return ::timerfd_settime(timer_fd_, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &spec,
                             nullptr) == 0;
  }

  // Reading resets the eventfd counter to zero, so several Wake calls made before one wait end
  // only that wait.
  WakeReason Drained(WakeReason reason) {
    uint64_t count = 0;
    if (event_fd_ >= 0) (void)!::read(event_fd_, &count, sizeof count);
    return reason;
  }

  const int event_fd_;
  const int timer_fd_;
  std::atomic<bool> woken_{false};
};

}  // namespace

std::unique_ptr<Waiter> NewPosixWaiter() { return std::make_unique<PosixWaiter>(); }

}  // namespace kelvra
