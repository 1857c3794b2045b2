/*
 * Copies the Env's system memory figures into a tMemoryStatus, clamping each unsigned count into
 * int64 and computing each available share as a percentage rounded half to even.
 */
#include "report/memory_status.h"

#include <limits>

#include "os/env.h"
#include "text/text_helpers.h"

namespace kelvra {
namespace {

int64_t ToSigned(uint64_t value) {
  return value > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())
             ? std::numeric_limits<int64_t>::max()
             : static_cast<int64_t>(value);
}

}  // namespace

void GetMemoryStatus(tMemoryStatus& status) {
  // Reset first, so an early return or a caught exception leaves zeros and Valid false.
  status = tMemoryStatus{};
  try {
    SystemMemory memory;
    if (!GetEnv()->MemoryStatus(&memory)) return;
    status.MemoryLoad = static_cast<int32_t>(memory.MemoryLoad);
    auto percent = [](int64_t available, int64_t total) {
      // For example, 3 of 8 units gives 37.5, which rounds half to even to 38.
      return static_cast<int32_t>(
          RoundHalfEvenToInt64(static_cast<double>(available) / static_cast<double>(total) * 100));
    };
    status.TotalPhys = ToSigned(memory.TotalPhys);
    status.AvailPhys = ToSigned(memory.AvailPhys);
    // A zero total stops the fill before any division; the later groups stay zero and Valid stays
    // false, as happens when MemoryStatus itself fails.
    if (status.TotalPhys == 0) return;
    status.AvailPhysPercent = percent(status.AvailPhys, status.TotalPhys);
    status.TotalPageFile = ToSigned(memory.TotalPageFile);
    status.AvailPageFile = ToSigned(memory.AvailPageFile);
    if (status.TotalPageFile == 0) return;
    status.AvailPageFilePercent = percent(status.AvailPageFile, status.TotalPageFile);
    status.TotalVirtual = ToSigned(memory.TotalVirtual);
    status.AvailVirtual = ToSigned(memory.AvailVirtual);
    if (status.TotalVirtual == 0) return;
    status.AvailVirtualPercent = percent(status.AvailVirtual, status.TotalVirtual);
    status.Valid = true;
  } catch (...) {
  }
}

}  // namespace kelvra
