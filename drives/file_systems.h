#pragma once
// The file systems of the mount table that hold data an administrator
// watches, each once. Pure text work; the caller reads
// /proc/self/mountinfo.

#include <string>
#include <string_view>
#include <vector>

namespace kelvra {

// One file system to watch, as the mount table names it.
struct FileSystem {
  std::string mount_point;  // octal escapes decoded ("\040" is a blank)
  std::string fs_type;
  std::string device;  // "major:minor"
  std::string source;  // what is mounted: a device, a share, a name; decoded
};

// The file systems of mountinfo text (one mount a line) worth watching, in
// the table's order with "/" first. Left out:
// - mounts that no path reaches: covered by a later mount at the same
//   point, or sitting on a covered mount;
// - kernel interfaces, read-only images, layered views and other types
//   that hold no data of their own (see file_systems.cpp);
// - mounts at or under /dev, /proc, /sys and /run (kernel interfaces and
//   runtime state), those under /var/lib/docker,
//   /var/lib/containers/storage and /snap (container layers and package
//   images; the directory itself may be a disk of its own), and the files
//   /etc/hosts, /etc/hostname and /etc/resolv.conf, which a container
//   runtime binds in from the host;
// - every mount of a device but one: sizes are those of the device, so a
//   second mount of it, a bind mount of the same or another of its
//   directories, adds nothing. The one with the shortest mount point stays,
//   the first in the table among equals.
// Lines that are no mountinfo line are skipped.
std::vector<FileSystem> RealFileSystems(std::string_view mountinfo);

}  // namespace kelvra
