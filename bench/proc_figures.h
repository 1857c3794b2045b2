#pragma once
// Figures of another running process, read from /proc: its memory and how
// often its threads gave up or lost the processor.

#include <sys/types.h>

#include <map>
#include <string>

namespace kelvra {

// Memory of a process in kB; -1 where /proc gives no figure.
struct Footprint {
  long rss = -1;   // VmRSS
  long pss = -1;   // Pss
  long uss = -1;   // Private_Clean + Private_Dirty
  long anon = -1;  // Anonymous
  // The part of Rss and of Private_* that the file maps of libfaketime and
  // of the maths library it loads hold (neither program links that one).
  long faketime_rss = 0;
  long faketime_uss = 0;
};

// The memory of pid now, from its status, smaps_rollup and smaps.
Footprint ReadFootprint(pid_t pid);

// Context switches of one thread since it started.
struct ThreadSwitches {
  long voluntary = 0;    // it waited
  long involuntary = 0;  // the scheduler took the processor from it
};

// The context switches of every thread of pid now, by thread id; empty
// when the process is gone.
std::map<pid_t, ThreadSwitches> ReadThreadSwitches(pid_t pid);

// The whole text of a file; empty when it cannot be read.
std::string ReadText(const std::string& path);

}  // namespace kelvra
