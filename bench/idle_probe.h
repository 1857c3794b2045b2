#pragma once
// Whether a program stays asleep between its five-minute reads: the
// context switches of all its threads over a stretch in which it has
// nothing to do.

#include <cstdint>
#include <string>

namespace kelvra {

// The context switches of one process over the quiet stretch.
struct IdleSwitches {
  bool measured = false;
  std::string why;            // when not measured
  size_t threads = 0;         // at the stretch's start
  bool same_threads = false;  // no thread began or ended during the stretch
  long voluntary = 0;         // of all its threads together
  long involuntary = 0;
};

struct IdleProbe {
  uint32_t stretch_ms = 0;  // real time
  IdleSwitches kelvra;
  IdleSwitches collectd;  // not measured without collectd
};

// Starts the service of program_dir (its executable "kelvra" there) and,
// when collectd is given, collectd with the settings collectd_dir/collectd.conf,
// both under the slow fake clock (a pass every 30 s of real time). Once the
// first pass and collectd's first read are done, and after a further two
// seconds for stragglers, counts the context switches of every thread of
// each over ten seconds; a pass or read within that stretch, or a process
// that ended, makes that figure not measured.
IdleProbe ProbeIdleSwitches(const std::string& program_dir, const std::string& faketime,
                            const std::string& collectd, const std::string& collectd_dir,
                            size_t collectd_mounts);

}  // namespace kelvra
