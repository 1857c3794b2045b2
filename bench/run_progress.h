#pragma once
// How far the service and collectd have got, read from the files they
// write, and the collectd settings that watch given file systems.

#include <string>
#include <vector>

namespace kelvra {

// Passes the service has finished in its program directory dir: the lines
// announcing the next check in its CSV logs.
int ServicePasses(const std::string& dir);

// Reads collectd (BaseDir dir) has written for each of count file systems:
// the fewest used-space lines of any of its df directories under dir/csv,
// summed over their daily files (each begins with a header line); 0 while
// fewer than count directories exist.
int CollectdReadsOfEach(const std::string& dir, size_t count);

// collectd's settings with BaseDir dir: the df plugin watching each of
// mounts (one MountPoint line each) and the csv plugin writing to dir/csv,
// every five minutes.
std::string CollectdConfigFor(const std::string& dir, const std::vector<std::string>& mounts);

// The mount point of the file system that holds dir: the last directory on
// the way up from it that is on the same device; empty when dir is missing.
std::string MountPointOf(const std::string& dir);

}  // namespace kelvra
