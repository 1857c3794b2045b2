/*
 * Checks that GetMachineUpTime turns the env's millisecond tick count into week-to-second text,
 * the raw ticks and fractional days.
 */
#include "report/machine_up_time.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "tests/fixtures/test_support.h"

namespace kelvra {
namespace {

using MachineUpTimeTest = testing_support::KelvraTest;

TEST_F(MachineUpTimeTest, CountsFromTheTickCounter) {
  const struct {
    uint32_t ticks;
    const char* text;
    double days;
  } kCases[] = {
      {0, "0w0d0h0m0s", 0},
      {999, "0w0d0h0m0s", 0},
      {90061001, "0w1d1h1m1s", 1.04237},
      {604799999, "0w6d23h59m59s", 6.99999},
      {604800000, "1w0d0h0m0s", 7},
      {4294967295u, "7w0d17h2m47s", 49.71027},
  };
  for (const auto& c : kCases) {
    env_.ticks = c.ticks;
    const tMachineUpTime up = GetMachineUpTime();
    EXPECT_EQ(up.Text, c.text) << c.ticks;
    EXPECT_EQ(up.Ticks, static_cast<int64_t>(c.ticks));
    EXPECT_NEAR(up.Days, c.days, 0.000005) << c.ticks;
  }
}

}  // namespace
}  // namespace kelvra
