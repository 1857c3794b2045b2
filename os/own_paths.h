#pragma once
// How the service reaches its own files. A relative name is looked up from
// a starting directory (the program directory, its current directory) one
// component at a time: no component may be a symbolic link, none may lie
// on another mount (a file system or a bind mount over a directory on the
// way or over the file itself), and the name may not leave the directory
// (no absolute name, no ".." component). So a link or a mount planted
// anywhere on the way cannot lead a read or a write of the service (a root
// process) to a file elsewhere.
//
// openat2 with RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_XDEV does
// this in one call where the kernel has it; elsewhere (before Linux 5.6, or
// where a system call filter answers ENOSYS or EPERM for it) the path is
// walked one component at a time with O_NOFOLLOW, comparing each
// component's mount with the starting directory's.

#include <sys/types.h>

#include <string>

#include "os/env.h"

namespace kelvra {

// Opens name below the directory dir_fd (AT_FDCWD: the current directory)
// under the rule above, with the open flags (O_NOFOLLOW and O_CLOEXEC are
// added) and, with O_CREAT, mode. A descriptor, or -1 with errno: ELOOP when
// a symbolic link stands in the path or at the name, EXDEV when a mount is
// crossed or the name leaves the directory, else the open's error (ENOENT,
// ENOTDIR, EACCES, EMFILE, ...). With O_PATH a link at the name is refused
// too, never opened.
int OpenBeneath(int dir_fd, const std::string& name, int flags, mode_t mode = 0);

// Opens a file of the service's own by name as the machine's Env does: a
// relative name below the current directory under the rule above; for an
// absolute name (the caller's own fixed directories: the program directory
// by its full name, the unit directory) the directory is opened as given
// and only its last component is held to the rule. Results as OpenBeneath.
int OpenOwnFile(const std::string& name, int flags, mode_t mode = 0);

// What stands in the way of name when it is reached as OpenOwnFile reaches
// it: looks at every component without following a link and without
// opening anything but directories. PathRefusal::kNone when nothing does
// (also when the name or a directory on the way is missing).
PathRefusal ExamineOwnFile(const std::string& name);

// True: OpenBeneath walks the path itself even where openat2 exists, as on
// a kernel without it. False: it uses openat2 where it can (the default).
void WalkPathsForTesting(bool walk);

// Whether OpenBeneath used openat2 the last time it ran (false after the
// kernel answered ENOSYS, or while WalkPathsForTesting is set).
bool UsedOpenat2ForTesting();

}  // namespace kelvra
