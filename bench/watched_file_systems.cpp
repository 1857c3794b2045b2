#include "bench/watched_file_systems.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "bench/fake_clock_run.h"
#include "bench/history_seed.h"
#include "bench/run_progress.h"

namespace kelvra {
namespace {

namespace fs = std::filesystem;

bool WriteProcFile(const char* path, const std::string& text) {
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  return ::close(fd) == 0 && written;
}

std::string ErrnoText(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// Moves this process into a mount namespace of its own whose mounts do not
// reach the machine's: directly as root, else inside a user namespace of
// its own with its user as root. Empty, or why it could not.
std::string EnterPrivateMountNamespace() {
  std::string why;
  bool entered = ::geteuid() == 0 && ::unshare(CLONE_NEWNS) == 0;
  if (!entered) {
    why = ::geteuid() == 0 ? ErrnoText("unshare(CLONE_NEWNS)") + "; " : "";
    const std::string uid_map = "0 " + std::to_string(::geteuid()) + " 1";
    const std::string gid_map = "0 " + std::to_string(::getegid()) + " 1";
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
      return why + ErrnoText("unshare(CLONE_NEWUSER|CLONE_NEWNS)");
    if (!WriteProcFile("/proc/self/setgroups", "deny") ||
        !WriteProcFile("/proc/self/uid_map", uid_map) ||
        !WriteProcFile("/proc/self/gid_map", gid_map))
      return why + ErrnoText("user namespace's id maps");
  }
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return ErrnoText("mount(MS_PRIVATE)");
  return {};
}

// Mounts a tmpfs named name of size at dir/name. Empty, or why not.
std::string MountTmpfs(const std::string& dir, const std::string& name, const char* size,
                       unsigned long flags) {
  const std::string path = dir + "/" + name;
  std::error_code error;
  fs::create_directory(path, error);
  if (error) return "cannot make " + path;
  const std::string source = "kelvra-bench-" + name;
  const std::string options = std::string("size=") + size + ",mode=0755";
  if (::mount(source.c_str(), path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV | flags,
              options.c_str()) != 0)
    return ErrnoText("mount tmpfs");
  return {};
}

// Mounts count watched tmpfs under dir, each with a file of (256 + 16 k) kB
// in it, and the one for the program directories. Empty, or why not (then
// none stays mounted).
std::string MountSmallFileSystems(const std::string& dir, size_t count, WatchedFileSystems* made) {
  std::string why;
  std::vector<std::string> mounted;
  for (size_t k = 0; k < count && why.empty(); ++k) {
    char name[24];
    std::snprintf(name, sizeof name, "%02zu", k);
    why = MountTmpfs(dir, name, "4m", MS_NOEXEC);
    if (!why.empty()) break;
    const std::string path = dir + "/" + name;
    mounted.push_back(path);
    made->dirs.push_back(path);
    made->names.push_back(std::string("tmpfs ") + name);
    if (!WriteSeedFile(path + "/fill", std::string((256 + 16 * k) * 1024, 'x')))
      why = "cannot fill " + path;
  }
  if (why.empty()) why = MountTmpfs(dir, "work", "512m", 0);
  if (why.empty()) {
    made->work_dir = dir + "/work";
    return why;
  }
  for (const std::string& path : mounted) ::umount2(path.c_str(), MNT_DETACH);
  made->dirs.clear();
  made->names.clear();
  return why;
}

// count directories of the machine's file systems, those that exist of a
// few every Linux machine may have, over again.
std::vector<std::string> MachineDirectories(size_t count) {
  std::vector<std::string> found;
  for (const char* dir :
       {"/", "/tmp", "/var/tmp", "/dev/shm", "/run", "/var", "/home", "/boot", "/srv", "/opt"}) {
    std::error_code error;
    if (fs::is_directory(dir, error)) found.push_back(dir);
  }
  std::vector<std::string> dirs;
  for (size_t k = 0; k < count; ++k) dirs.push_back(found[k % found.size()]);
  return dirs;
}

}  // namespace

WatchedFileSystems MakeWatchedFileSystems(const std::string& dir, size_t count) {
  WatchedFileSystems made;
  std::error_code error;
  const std::string base = fs::canonical(dir, error).string();
  made.exe_dir = base;
  std::string why = error ? "cannot resolve " + dir : EnterPrivateMountNamespace();
  if (why.empty()) why = MountSmallFileSystems(base, count, &made);
  if (why.empty()) {
    made.what = std::to_string(count) + " tmpfs in a mount namespace of its own";
  } else {
    made.dirs = MachineDirectories(count);
    made.names = made.dirs;
    made.what = "directories of the machine's file systems; no tmpfs of its own: " + why;
    made.work_dir = base;
  }
  std::vector<std::string> mounts;
  for (const std::string& d : made.dirs) {
    const std::string mount = MountPointOf(d);
    if (std::find(mounts.begin(), mounts.end(), mount) == mounts.end()) mounts.push_back(mount);
  }
  made.distinct = mounts.size();
  return made;
}

bool InstallService(const WatchedFileSystems& watched, const std::string& program_dir,
                    const std::string& name) {
  const std::string target = program_dir + "/kelvra";
  if (watched.work_dir == watched.exe_dir) return CopyExecutable(KELVRA_EXE_PATH, target);
  const std::string copy = watched.exe_dir + "/" + name;
  return CopyExecutable(KELVRA_EXE_PATH, copy) && WriteSeedFile(target, "") &&
         ::mount(copy.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) == 0;
}

}  // namespace kelvra
