#include "drives/file_systems.h"

#include <algorithm>
#include <unordered_map>

#include "drives/mount_table.h"
#include "text/text_helpers.h"

namespace kelvra {
namespace {

// Types that hold no data of an administrator's own. tmpfs is not among
// them: it is often mounted for scratch or service data and fills up.
constexpr std::string_view kExcludedTypes[] = {
    // Kernel interfaces and process state, sized by nothing a disk holds.
    // autofs is the trigger only: what it mounts shows up on its own line.
    "autofs", "binfmt_misc", "bpf", "cgroup", "cgroup2", "configfs", "debugfs", "devpts",
    "devtmpfs", "efivarfs", "fusectl", "hugetlbfs", "mqueue", "nsfs", "proc", "procfs", "pstore",
    "rpc_pipefs", "securityfs", "selinuxfs", "sysfs", "tracefs",
    // Read-only images, always full.
    "erofs", "iso9660", "squashfs",
    // A layered view: container layers, or a container's own root, whose
    // space is that of the host file system under the layers.
    "overlay",
    // ramfs has no size: it reports no blocks at all, so there is nothing
    // to measure (it holds runtime secrets such as service credentials).
    "ramfs",
    // Views served by a desktop session or a container helper, not
    // storage: remote places of the file manager, the document portal,
    // the process figures a container sees.
    "fuse.gvfsd-fuse", "fuse.gvfs-fuse-daemon", "fuse.portal", "fuse.lxcfs"};

// Mount points at or under these hold kernel interfaces and runtime state
// in memory (/run/user/..., /run/lock, /run/credentials/...).
constexpr std::string_view kExcludedTrees[] = {"/dev", "/proc", "/sys", "/run"};

// Mount points strictly under these are container layers and volumes of a
// container runtime, and package images; the directory itself is often a
// disk of its own and stays.
constexpr std::string_view kExcludedBelow[] = {"/var/lib/docker", "/var/lib/containers/storage",
                                               "/snap"};

// Files a container runtime binds in from the host; their file system is
// the host's, not one of the container's.
constexpr std::string_view kBoundFiles[] = {"/etc/hosts", "/etc/hostname", "/etc/resolv.conf"};

bool IsUnder(std::string_view path, std::string_view dir) {
  return path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 &&
         path[dir.size()] == '/';
}

template <size_t N>
bool IsOneOf(std::string_view text, const std::string_view (&list)[N]) {
  return std::find(std::begin(list), std::end(list), text) != std::end(list);
}

bool IsWatchedKind(const MountInfoLine& mount) {
  if (IsOneOf(mount.fs_type, kExcludedTypes) || IsOneOf(mount.mount_point, kBoundFiles))
    return false;
  for (const std::string_view tree : kExcludedTrees)
    if (mount.mount_point == tree || IsUnder(mount.mount_point, tree)) return false;
  for (const std::string_view dir : kExcludedBelow)
    if (IsUnder(mount.mount_point, dir)) return false;
  return true;
}

// Whether a path reaches each mount: no later mount covers its point, and
// the mount it sits on is reached too. A mount stacked on another at the
// same point takes that one's place, so it is reached when that one's
// parent is. A parent the table does not list (the root's) counts as
// reached, and so does a loop of parents, which only a broken table has.
std::vector<bool> Reached(const std::vector<MountInfoLine>& mounts) {
  const size_t count = mounts.size();
  std::unordered_map<std::string_view, size_t> top_at_point, index_of_id;
  for (size_t i = 0; i < count; ++i) {
    top_at_point[mounts[i].mount_point] = i;
    index_of_id[mounts[i].mount_id] = i;
  }
  const auto parent_of = [&](size_t i) {
    const auto found = index_of_id.find(mounts[i].parent_id);
    return found == index_of_id.end() ? count : found->second;
  };
  // Whether a path reaches the place each mount sits on: unknown, being
  // worked out, no or yes. Worked out up the parents and back down, without
  // recursion, as a table may be thousands of mounts deep.
  enum Place : char { kUnknown, kWalking, kHidden, kReachable };
  std::vector<Place> place(count, kUnknown);
  std::vector<size_t> walked;
  for (size_t i = 0; i < count; ++i) {
    walked.clear();
    for (size_t at = i; place[at] == kUnknown;) {
      place[at] = kWalking;
      walked.push_back(at);
      const size_t parent = parent_of(at);
      if (parent == count || place[parent] == kWalking) {
        place[at] = kReachable;
        walked.pop_back();
        break;
      }
      at = parent;
    }
    for (auto it = walked.rbegin(); it != walked.rend(); ++it) {
      const MountInfoLine& mount = mounts[*it];
      const size_t parent = parent_of(*it);
      const bool parent_reached =
          place[parent] == kReachable && (mounts[parent].mount_point == mount.mount_point ||
                                          top_at_point[mounts[parent].mount_point] == parent);
      place[*it] = parent_reached ? kReachable : kHidden;
    }
  }
  std::vector<bool> reached(count);
  for (size_t i = 0; i < count; ++i)
    reached[i] = place[i] == kReachable && top_at_point[mounts[i].mount_point] == i;
  return reached;
}

}  // namespace

std::vector<FileSystem> RealFileSystems(std::string_view mountinfo) {
  std::vector<MountInfoLine> mounts;
  ForEachLine(mountinfo, [&mounts](std::string_view line) {
    MountInfoLine mount;
    if (ParseMountInfoLine(line, &mount)) mounts.push_back(std::move(mount));
  });
  const std::vector<bool> reached = Reached(mounts);

  // The mount kept for each device.
  std::unordered_map<std::string_view, size_t> kept;
  for (size_t i = 0; i < mounts.size(); ++i) {
    if (!reached[i] || !IsWatchedKind(mounts[i])) continue;
    const auto [entry, added] = kept.emplace(mounts[i].device, i);
    if (!added && mounts[i].mount_point.size() < mounts[entry->second].mount_point.size())
      entry->second = i;
  }

  std::vector<bool> listed(mounts.size());
  for (const auto& entry : kept) listed[entry.second] = true;
  std::vector<FileSystem> file_systems;
  for (size_t i = 0; i < mounts.size(); ++i) {
    if (!listed[i]) continue;
    MountInfoLine& mount = mounts[i];
    file_systems.push_back(FileSystem{std::move(mount.mount_point), std::move(mount.fs_type),
                                      std::move(mount.device), std::move(mount.source)});
  }
  std::stable_partition(
      file_systems.begin(), file_systems.end(),
      [](const FileSystem& file_system) { return file_system.mount_point == "/"; });
  return file_systems;
}

}  // namespace kelvra
