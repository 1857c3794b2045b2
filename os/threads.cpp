/*
 * Starts threads so that a failure comes back as an errno value, never as an exception. A shared
 * counter, set by tests, makes the next starts fail. StartThread and CreateThread both take from
 * that counter before they try to start anything.
 */
#include "os/threads.h"

#include <atomic>
#include <cerrno>
#include <new>
#include <system_error>
#include <utility>

namespace kelvra {
namespace {

std::atomic<int> g_failures_for_testing{0};

// Takes one failure a test asked for; false when none is due.
bool TakeFailureForTesting() {
  // A negative count fails every start and is never used up. A positive count is lowered by
  // compare-exchange, which reloads left when it loses a race and tries again.
  int left = g_failures_for_testing.load();
  while (left != 0) {
    if (left < 0) return true;
    if (g_failures_for_testing.compare_exchange_weak(left, left - 1)) return true;
  }
  return false;
}

}  // namespace

bool StartThread(std::function<void()> body, std::thread* thread, int* error) {
  if (TakeFailureForTesting()) {
    *error = EAGAIN;
    return false;
  }
  try {
    *thread = std::thread(std::move(body));
    return true;
  } catch (const std::system_error& e) {
    *error = e.code().value() != 0 ? e.code().value() : EAGAIN;
  } catch (const std::bad_alloc&) {
    *error = ENOMEM;
  }
  return false;
}

int CreateThread(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*),
                 void* argument) {
  if (TakeFailureForTesting()) return EAGAIN;
  return ::pthread_create(thread, attributes, start, argument);
}

void FailThreadStartsForTesting(int count) { g_failures_for_testing.store(count); }

}  // namespace kelvra
