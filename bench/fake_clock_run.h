#pragma once
// Programs started under a fake clock (libfaketime) for the footprint
// measurements, and the handle that stops them.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kelvra {

// The fake clocks, as libfaketime's FAKETIME reads them. Both start on the
// same day, the one the seeded history leads up to.
// Five minutes pass in a quarter of a second: many passes in little time.
inline constexpr char kFastFakeClock[] = "@2026-12-11 00:00:00 x1200";
// Five minutes pass in 30 seconds: a long quiet stretch between passes.
inline constexpr char kSlowFakeClock[] = "@2026-12-11 00:00:00 x10";
inline constexpr int kFakeYear = 2026;
inline constexpr int kFakeMonth = 12;
inline constexpr int kFakeDay = 11;

// libfaketime's preload library, wherever the system keeps it; empty when
// it is not installed.
std::string FindFakeTimeLibrary();

// collectd's executable; empty when it is not installed.
std::string FindCollectd();

// Copies the file and flushes it to the disk, so that its pages are clean
// in the page cache as those of an installed program are.
bool CopyExecutable(const std::string& from, const std::string& to);

// A started process, stopped and reaped at most once; a process started
// through it ends (SIGTERM) when the process that started it ends.
struct Child {
  pid_t pid = -1;
  bool reaped = false;

  // Starts argv in dir with the preload library faketime and the fake
  // clock, its output discarded, its registry in dir/registry.
  void StartUnderFakeClock(const std::string& dir, const std::string& faketime, const char* clock,
                           const std::vector<std::string>& argv);
  bool Running();
  // SIGTERM, two seconds to end, then SIGKILL.
  void Stop();
};

// Milliseconds on the machine's monotonic clock since start (a TickCount).
uint32_t MsSince(uint32_t start);

}  // namespace kelvra
