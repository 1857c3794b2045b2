#pragma once

namespace kelvra {

// Starts the built service in a temp program directory (seeded history
// files, every line logged and sent to loopback) under a fake clock that
// runs 1200 times as fast (libfaketime), and, when collectd is installed,
// collectd beside it under the same clock with its df and csv plugins
// reading every five minutes. After ten passes (ten reads for collectd)
// prints each one's VmRSS, Pss and USS (Private_Clean + Private_Dirty from
// /proc/PID/smaps_rollup), and the service's anonymous memory after its
// second and tenth pass; then stops both. Then the same for four instances
// side by side (drives C, D, E and F, each with its own program directory
// and a Mount of its own, all from one copy of the executable) and one
// collectd watching the file systems of their four directories: each
// instance's figures, the sums of their Pss and of their USS, and
// collectd's. Prints why when it cannot.
void PrintFootprints();

}  // namespace kelvra
