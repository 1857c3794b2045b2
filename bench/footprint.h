#pragma once

namespace kelvra {

// Starts the built service in a temp program directory (seeded history
// files, every line logged and sent to loopback) under a fake clock that
// runs 1200 times as fast (libfaketime), and, when collectd is installed,
// collectd beside it under the same clock with its df and csv plugins
// reading every five minutes. After ten passes (ten reads for collectd)
// prints each one's VmRSS, Pss and USS (Private_Clean + Private_Dirty from
// /proc/PID/smaps_rollup), and the service's anonymous memory after its
// second and tenth pass; then stops both. Prints why when it cannot.
void PrintFootprints();

}  // namespace kelvra
