#pragma once
// The machine's up-time as text, for exception reports.

#include <cstdint>
#include <string>

namespace kelvra {

// The machine's up-time as read from the 32-bit millisecond tick counter,
// which wraps after 4294967295 ms.
struct tMachineUpTime {
  std::string Text;  // e.g. "0w1d1h1m1s"
  int64_t Ticks = 0;
  double Days = 0;  // whole seconds, in days
};

// Reads the tick counter once and splits it into weeks, days, hours,
// minutes and seconds.
tMachineUpTime GetMachineUpTime();

}  // namespace kelvra
