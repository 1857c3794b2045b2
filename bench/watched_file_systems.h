#pragma once
// The file systems that the footprint by number of file systems watches:
// small tmpfs of its own where the machine lets it mount them, else
// directories of the machine's own file systems.

#include <string>
#include <vector>

namespace kelvra {

struct WatchedFileSystems {
  std::vector<std::string> dirs;   // one directory a drive, as many as asked for
  std::vector<std::string> names;  // a short name of each, for the printed lines
  size_t distinct = 0;             // how many file systems they lie on
  std::string what;                // how they came about, for the block's first line
  // Where the program directories go: a tmpfs of its own beside the
  // watched ones (no disk to wait for, so that passes keep up with the
  // fast fake clock), else the directory given.
  std::string work_dir;
  // Where copies of the executable go: the directory given, on the disk.
  std::string exe_dir;
};

// Makes count directories to watch under dir (an existing directory). Runs
// in a process of its own that has one thread, since it moves that process
// into namespaces of its own: as root, or in a user namespace of its own
// (its user as the namespace's root) where it may make one, it takes a
// mount namespace of its own and mounts count small tmpfs there (dir/00,
// dir/01, ...), each holding a file of a different size so that none is
// empty, and one more for the program directories (dir/work); they vanish
// with the namespace's last process. Where it cannot,
// the directories are directories of the machine's file systems ("/",
// "/tmp", ... over again), fewer distinct file systems than count, and what
// says why.
WatchedFileSystems MakeWatchedFileSystems(const std::string& dir, size_t count);

// Puts the built service into program_dir (under watched.work_dir) as
// "kelvra": a copy on the disk in watched.exe_dir, flushed so that its
// pages are clean page cache as those of an installed program are, bound
// onto program_dir/kelvra when program_dir lies on the work tmpfs (a
// program's pages on a tmpfs could never be given back). name names the
// copy. False when it cannot.
bool InstallService(const WatchedFileSystems& watched, const std::string& program_dir,
                    const std::string& name);

}  // namespace kelvra
