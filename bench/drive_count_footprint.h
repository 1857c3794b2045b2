#pragma once
// One service process serving one, four and sixteen drives (its program
// directory's own and an instance directory for each further one), each
// beside one collectd watching the same file systems: memory, whether it
// stays flat over many passes, and whether the process sleeps between
// passes.

#include <cstdint>
#include <string>

#include "bench/proc_figures.h"
#include "bench/watched_file_systems.h"

namespace kelvra {

// One service process serving some drives and one collectd watching their
// file systems, each measured after its tenth pass (read).
struct ServedTogether {
  size_t drives = 0;
  size_t file_systems = 0;  // distinct ones among the drives'
  bool kelvra_measured = false;
  Footprint kelvra;
  std::string kelvra_why;  // when not measured
  bool collectd_measured = false;
  Footprint collectd;
  std::string collectd_why;  // when not measured
};

// For 1, 4 and 16 drives on the first directories of watched, seeds a
// program directory under watched.work_dir (the service, InstallService,
// and months of history for each drive) and runs the service beside
// collectd under the fast fake clock, one pair at a time, and prints a
// table of their USS and Pss after ten passes and what each further file
// system adds; the service serving 16 runs on to its 600th pass, and its
// anonymous memory and USS then are printed beside those after pass 10.
// Then the idle probe with 16 drives (ProbeIdleSwitches), and the goals,
// each with PASS, FAIL or NOT MEASURED. The first line says how many
// distinct file systems were watched. Returns the figures of the pair with
// four drives.
ServedTogether PrintFootprintByDriveCount(const std::string& faketime, const std::string& collectd,
                                          const WatchedFileSystems& watched, int64_t today);

}  // namespace kelvra
