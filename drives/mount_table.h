#pragma once
// The mount table as the kernel shows it in /proc/self/mountinfo: which
// mount point holds a path. Pure text work; the caller reads the table.

#include <string>
#include <string_view>

namespace kelvra {

// An absolute path with "." and ".." steps and repeated slashes worked out
// by the text alone, without looking at the file system (so a link along
// the way is not followed). "/" for an empty or relative path that climbs
// above the root.
std::string NormalPath(std::string_view path);

// The mount point, from mountinfo text (one mount per line, the mount
// point its fifth field with blanks and the like written as \040 octal
// escapes), that holds path: the longest one that is path itself or one of
// its parent directories, path taken as NormalPath gives it. Empty when the
// table names none (an empty table, a relative path).
std::string MountPointOf(std::string_view mountinfo, std::string_view path);

// The mount that holds a path, as MountPointOf finds it, with its file
// system type (the first field after the " - " separator).
struct MountEntry {
  std::string mount_point;  // empty when the table names none
  std::string fs_type;      // empty when the line has none
};
MountEntry MountOf(std::string_view mountinfo, std::string_view path);

// The fields of one mountinfo line, octal escapes decoded.
struct MountInfoLine {
  std::string mount_id;     // first field
  std::string parent_id;    // second field: the mount this one sits on
  std::string device;       // third field: "major:minor" of the file system
  std::string root;         // the directory of the file system seen here
  std::string mount_point;  // fifth field
  std::string fs_type;      // first field after the lone "-"
  std::string source;       // the field after the type; empty when missing
};

// Splits one mountinfo line into *out. False, *out then unspecified, for a
// line with fewer than five fields before the lone "-", or with no type
// after it.
bool ParseMountInfoLine(std::string_view line, MountInfoLine* out);

}  // namespace kelvra
