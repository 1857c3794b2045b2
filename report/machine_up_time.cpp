/*
 * Splits one reading of the Env's millisecond tick count into weeks, days, hours, minutes and
 * seconds, both as compact text and as a fractional day count.
 */
#include "report/machine_up_time.h"

#include "os/env.h"

namespace kelvra {

tMachineUpTime GetMachineUpTime() {
  constexpr uint64_t kMsPerWeek = 604800000;
  constexpr uint64_t kMsPerWholeDay = 86400000;
  tMachineUpTime up;
  const uint64_t t = GetEnv()->TickCount();
  up.Ticks = static_cast<int64_t>(t);
  const uint64_t weeks = t / kMsPerWeek;
  uint64_t rest = t - weeks * kMsPerWeek;
  const uint64_t days = rest / kMsPerWholeDay;
  rest -= days * kMsPerWholeDay;
  const uint64_t hours = rest / 3600000;
  rest -= hours * 3600000;
  const uint64_t minutes = rest / 60000;
  rest -= minutes * 60000;
  const uint64_t seconds = rest / 1000;
  up.Text = std::to_string(weeks) + "w" + std::to_string(days) + "d" + std::to_string(hours) + "h" +
            std::to_string(minutes) + "m" + std::to_string(seconds) + "s";
  // Milliseconds below a whole second are dropped: 90061500 ms gives "0w1d1h1m1s" and Days 1 +
  // 1/24 + 1/1440 + 1/86400.
  up.Days = static_cast<double>(weeks * 7 + days) + static_cast<double>(hours) / 24 +
            static_cast<double>(minutes) / 1440 + static_cast<double>(seconds) / 86400;
  return up;
}

}  // namespace kelvra
