/*
 * Tells how far a benchmark run has come from the files the service and collectd leave behind, and
 * writes collectd's settings. ServicePasses and CollectdReadsOfEach count text in those files.
 * CollectdConfigFor builds the settings text, and MountPointOf finds a directory's mount point by
 * comparing device numbers.
 */
#include "bench/run_progress.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "bench/proc_figures.h"

namespace kelvra {
namespace {

namespace fs = std::filesystem;

size_t CountOccurrences(const std::string& text, const std::string& what) {
  size_t count = 0;
  // Each search resumes one character after the last hit, so overlapping matches count too.
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

}  // namespace

int ServicePasses(const std::string& dir) {
  size_t passes = 0;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(dir, error)) {
    const std::string name = entry.path().filename().string();
    // Each occurrence of the marker in a file whose name begins WOLTRAX- counts as one pass.
    if (name.rfind("WOLTRAX-", 0) == 0)
      passes += CountOccurrences(ReadText(entry.path().string()), ",71003,");
  }
  return static_cast<int>(passes);
}

int CollectdReadsOfEach(const std::string& dir, size_t count) {
  std::map<std::string, size_t> reads;
  std::error_code error;
  for (const auto& entry : fs::recursive_directory_iterator(dir + "/csv", error)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("df_complex-used-", 0) != 0) continue;
    const size_t lines = CountOccurrences(ReadText(entry.path().string()), "\n");
    // Lines less the header line, summed by df directory over its daily files: files of 3 and 5
    // lines give 2 + 4 = 6.
    reads[entry.path().parent_path().string()] += lines > 0 ? lines - 1 : 0;
  }
  // When count is 0, the empty test also keeps begin() off an empty map.
  if (reads.empty() || reads.size() < count) return 0;
  size_t fewest = reads.begin()->second;
  for (const auto& [df, n] : reads) fewest = std::min(fewest, n);
  return static_cast<int>(fewest);
}

std::string CollectdConfigFor(const std::string& dir, const std::vector<std::string>& mounts) {
  std::string config = "Hostname \"bench\"\nFQDNLookup false\nBaseDir \"" + dir + "\"\nPIDFile \"" +
                       dir +
                       "/collectd.pid\"\nPluginDir \"/usr/lib/collectd\"\nTypesDB "
                       "\"/usr/share/collectd/types.db\"\nInterval 300\nLoadPlugin df\n"
                       "LoadPlugin csv\n<Plugin df>\n";
  for (const std::string& mount : mounts) config += "  MountPoint \"" + mount + "\"\n";
  return config + "</Plugin>\n<Plugin csv>\n  DataDir \"" + dir + "/csv\"\n</Plugin>\n";
}

std::string MountPointOf(const std::string& dir) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return {};
  std::error_code error;
  fs::path path = fs::canonical(dir, error);
  if (error) return {};
  // Climbs while the parent is on dir's device. For /srv/data with /srv mounted apart from /, the
  // parent /srv matches and / does not, giving /srv.
  while (path != path.root_path()) {
    const fs::path parent = path.parent_path();
    struct stat up {};
    if (::stat(parent.c_str(), &up) != 0 || up.st_dev != st.st_dev) break;
    path = parent;
  }
  return path.string();
}

}  // namespace kelvra
