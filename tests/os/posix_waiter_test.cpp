// The Linux waiter on the real clock: what ends a wait and why.

#include "os/posix_waiter.h"

#include <gtest/gtest.h>

#include <thread>

namespace kelvra {
namespace {

using WakeReason = Waiter::WakeReason;

TEST(PosixWaiter, AWakeBeforeTheWaitEndsItOnceAndTheLimitEndsTheNext) {
  const auto waiter = NewPosixWaiter();
  waiter->Wake();
  waiter->Wake();
  EXPECT_EQ(waiter->Wait(60000), WakeReason::kWoken);
  EXPECT_EQ(waiter->Wait(20), WakeReason::kTimeLimit);
  EXPECT_EQ(waiter->Wait(0), WakeReason::kTimeLimit);
}

TEST(PosixWaiter, AWakeFromAnotherThreadEndsAWaitWithOrWithoutALimit) {
  const auto waiter = NewPosixWaiter();
  for (const int64_t limit : {int64_t{600000}, int64_t{-1}}) {
    SCOPED_TRACE(limit);
    std::thread other([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      waiter->Wake();
    });
    EXPECT_EQ(waiter->Wait(limit), WakeReason::kWoken);
    other.join();
  }
}

}  // namespace
}  // namespace kelvra
