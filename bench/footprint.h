#pragma once

namespace kelvra {

// Starts the built service in a temp program directory (seeded history
// files, every line logged and sent to loopback) under a fake clock that
// runs 1200 times as fast (libfaketime), and, when collectd is installed,
// collectd beside it under the same clock with its df and csv plugins
// reading every five minutes. After ten passes (ten reads for collectd)
// prints each one's VmRSS, Pss and USS (Private_Clean + Private_Dirty from
// /proc/PID/smaps_rollup), and the service's anonymous memory after its
// second and tenth pass; then stops both. Then, in a process of its own
// that watches 16 small tmpfs of its own where it may mount them (else
// directories of the machine's file systems), one service process serving
// 1, 4 and 16 drives beside one collectd watching the same
// (PrintFootprintByDriveCount), and four instances as separate processes
// beside the one serving four (PrintInstanceFootprints). Prints why when
// it cannot.
void PrintFootprints();

}  // namespace kelvra
