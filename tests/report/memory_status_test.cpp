#include "report/memory_status.h"

#include <gtest/gtest.h>

#include "tests/fixtures/test_support.h"

namespace kelvra {
namespace {

using MemoryStatusTest = testing_support::KelvraTest;

TEST_F(MemoryStatusTest, PercentagesAndPartialFailure) {
  tMemoryStatus status;
  GetMemoryStatus(status);
  EXPECT_TRUE(status.Valid);
  EXPECT_EQ(status.MemoryLoad, 40);
  EXPECT_EQ(status.TotalPhys, 8LL << 30);
  EXPECT_EQ(status.AvailPhysPercent, 75);
  EXPECT_EQ(status.AvailPageFilePercent, 80);
  EXPECT_EQ(status.AvailVirtualPercent, 100);  // 64 MiB of 128 TiB rounds away

  // A zero total stops the figures there; what was stored stays.
  env_.memory.TotalPageFile = 0;
  GetMemoryStatus(status);
  EXPECT_FALSE(status.Valid);
  EXPECT_EQ(status.AvailPhysPercent, 75);
  EXPECT_EQ(status.TotalVirtual, 0);

  env_.memory_ok = false;
  GetMemoryStatus(status);
  EXPECT_FALSE(status.Valid);
  EXPECT_EQ(status.TotalPhys, 0);
}

}  // namespace
}  // namespace kelvra
