#pragma once
// Four drives served as separate processes, one instance each with a
// program directory of its own, beside one process serving the same four.

#include <cstdint>
#include <string>

#include "bench/drive_count_footprint.h"
#include "bench/watched_file_systems.h"

namespace kelvra {

// Starts four instances of the service, `kelvra --directory DIR <letter>`
// for drives C, D, E and F, each program directory (under
// watched.work_dir) with its own settings (its Mount the first four
// directories of watched) and months of history, all from one copy of the
// executable on the disk (in watched.exe_dir) as the package's instances
// share it, under the fast fake clock. After ten passes of each prints each
// instance's VmRSS, Pss and USS, the sums of their Pss and of their USS,
// and, from together, the one process serving the same four drives and
// collectd watching them.
void PrintInstanceFootprints(const std::string& faketime, const WatchedFileSystems& watched,
                             const ServedTogether& together, int64_t today);

}  // namespace kelvra
