#pragma once
// The machine's memory figures as the event log's status lines report them.

#include <cstdint>

namespace kelvra {

struct tMemoryStatus {
  int32_t MemoryLoad = 0;
  int64_t TotalPhys = 0;
  int64_t AvailPhys = 0;
  int32_t AvailPhysPercent = 0;
  int64_t TotalPageFile = 0;
  int64_t AvailPageFile = 0;
  int32_t AvailPageFilePercent = 0;
  int64_t TotalVirtual = 0;
  int64_t AvailVirtual = 0;
  int32_t AvailVirtualPercent = 0;
  bool Valid = false;
};

// Fills the machine's memory figures; Valid only when all were filled.
void GetMemoryStatus(tMemoryStatus& status);

}  // namespace kelvra
