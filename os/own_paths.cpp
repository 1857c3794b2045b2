#include "os/own_paths.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <vector>

namespace kelvra {
namespace {

// openat2 answers EAGAIN when a rename or mount raced its look-up; the
// look-up is simply tried again.
constexpr int kOpenat2Attempts = 8;

std::atomic<bool> g_walk_for_testing{false};
// Set once the kernel answered ENOSYS: openat2 is not asked again.
std::atomic<bool> g_no_openat2{false};
std::atomic<bool> g_used_openat2{false};

// What the walk needs to know of an entry.
struct Entry {
  mode_t mode = 0;
  nlink_t links = 0;
  dev_t device = 0;
  bool has_mount_id = false;
  uint64_t mount_id = 0;
};

// The mount's id through a file handle request, which older kernels answer
// (the id comes back even when the handle itself does not fit).
bool HandleMountId(int dir_fd, const char* name, int at_flags, uint64_t* id) {
  struct {
    file_handle handle;
    unsigned char room[MAX_HANDLE_SZ];
  } request{};
  request.handle.handle_bytes = MAX_HANDLE_SZ;
  int mount_id = 0;
  if (::name_to_handle_at(dir_fd, name, &request.handle, &mount_id, at_flags & AT_EMPTY_PATH) !=
          0 &&
      errno != EOVERFLOW)
    return false;
  *id = static_cast<uint64_t>(mount_id);
  return true;
}

// Looks at name inside dir_fd ("" for dir_fd itself) without following a
// link. False, with errno, when it cannot.
bool Look(int dir_fd, const char* name, Entry* entry) {
  const int at_flags = AT_SYMLINK_NOFOLLOW | (*name == '\0' ? AT_EMPTY_PATH : 0);
  struct statx sx {};
  if (::statx(dir_fd, name, at_flags, STATX_TYPE | STATX_NLINK | STATX_MNT_ID, &sx) == 0) {
    entry->mode = sx.stx_mode;
    entry->links = sx.stx_nlink;
    entry->device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    entry->has_mount_id = (sx.stx_mask & STATX_MNT_ID) != 0;
    entry->mount_id = sx.stx_mnt_id;
  } else {
    if (errno != ENOSYS) return false;
    struct stat st {};
    if (::fstatat(dir_fd, name, &st, at_flags) != 0) return false;
    entry->mode = st.st_mode;
    entry->links = st.st_nlink;
    entry->device = st.st_dev;
    entry->has_mount_id = false;
  }
  if (!entry->has_mount_id && !S_ISLNK(entry->mode))
    entry->has_mount_id = HandleMountId(dir_fd, name, at_flags, &entry->mount_id);
  return true;
}

// Whether two entries lie on the same mount. The mount ids tell a bind
// mount from the file system it shows; only the device is left where the
// kernel gives no id.
bool SameMount(const Entry& a, const Entry& b) {
  if (a.has_mount_id && b.has_mount_id) return a.mount_id == b.mount_id;
  return a.device == b.device;
}

// The components of a relative name, without empty ones and ".". False,
// with errno EXDEV, for an absolute name or one with a ".." component: such
// a name leaves (or may leave) the starting directory.
bool SplitRelative(const std::string& name, std::vector<std::string>* parts) {
  parts->clear();
  if (!name.empty() && name[0] == '/') {
    errno = EXDEV;
    return false;
  }
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    const std::string part = name.substr(start, end - start);
    if (part == "..") {
      errno = EXDEV;
      return false;
    }
    if (!part.empty() && part != ".") parts->push_back(part);
    start = end + 1;
  }
  if (parts->empty()) parts->push_back(".");
  return true;
}

// Closes fd keeping errno.
void CloseQuietly(int fd) {
  const int saved = errno;
  ::close(fd);
  errno = saved;
}

// ENOTDIR from opening a directory component without following it means a
// link stood there when that component is a link.
int LinkOrError(int dir_fd, const std::string& name, int error) {
  Entry entry;
  if (error == ENOTDIR && Look(dir_fd, name.c_str(), &entry) && S_ISLNK(entry.mode)) return ELOOP;
  return error;
}

// The walk, for kernels without openat2.
int WalkBeneath(int dir_fd, const std::vector<std::string>& parts, int flags, mode_t mode) {
  Entry start;
  if (!Look(dir_fd, "", &start)) return -1;
  int current = dir_fd;
  bool owned = false;
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    const int next =
        ::openat(current, parts[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int error = next < 0 ? LinkOrError(current, parts[i], errno) : 0;
    if (owned) CloseQuietly(current);
    if (next < 0) {
      errno = error;
      return -1;
    }
    current = next;
    owned = true;
    Entry entry;
    if (!Look(current, "", &entry)) {
      CloseQuietly(current);
      return -1;
    }
    if (!SameMount(start, entry)) {
      ::close(current);
      errno = EXDEV;
      return -1;
    }
  }
  const std::string& last = parts.back();
  const int fd = ::openat(current, last.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
  int error = fd < 0 ? errno : 0;
  if (fd < 0 && (flags & O_DIRECTORY) != 0) error = LinkOrError(current, last, error);
  if (fd >= 0) {
    Entry entry;
    if (!Look(fd, "", &entry))
      error = errno;
    else if (S_ISLNK(entry.mode))  // O_PATH opens a link itself
      error = ELOOP;
    else if (!SameMount(start, entry))
      error = EXDEV;
  }
  if (owned) CloseQuietly(current);
  if (error == 0) return fd;
  if (fd >= 0) ::close(fd);
  errno = error;
  return -1;
}

// openat2 with the rule; -1 with errno ENOSYS where the kernel lacks it.
int Openat2Beneath(int dir_fd, const std::string& name, int flags, mode_t mode) {
  open_how how{};
  how.flags = static_cast<uint64_t>(flags | O_NOFOLLOW | O_CLOEXEC);
  if ((flags & O_CREAT) != 0) how.mode = mode;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_XDEV;
  long fd = -1;
  for (int attempt = 0; attempt < kOpenat2Attempts; ++attempt) {
    fd = ::syscall(SYS_openat2, dir_fd, name.c_str(), &how, sizeof how);
    if (fd >= 0 || (errno != EAGAIN && errno != EINTR)) break;
  }
  if (fd < 0) return -1;
  if ((flags & O_PATH) != 0) {
    // O_PATH with O_NOFOLLOW opens a link at the name itself.
    struct stat st {};
    if (::fstat(static_cast<int>(fd), &st) != 0 || S_ISLNK(st.st_mode)) {
      const int error = S_ISLNK(st.st_mode) ? ELOOP : errno;
      ::close(static_cast<int>(fd));
      errno = error;
      return -1;
    }
  }
  return static_cast<int>(fd);
}

// What stands in the way of parts below dir_fd.
PathRefusal ExamineBelow(int dir_fd, const std::vector<std::string>& parts) {
  Entry start;
  if (!Look(dir_fd, "", &start)) return PathRefusal::kNone;
  int current = dir_fd;
  bool owned = false;
  PathRefusal found = PathRefusal::kNone;
  for (size_t i = 0; i < parts.size(); ++i) {
    Entry entry;
    if (!Look(current, parts[i].c_str(), &entry)) break;  // missing: nothing in the way
    const bool last = i + 1 == parts.size();
    if (S_ISLNK(entry.mode)) {
      found = last ? PathRefusal::kLink : PathRefusal::kLinkInPath;
      break;
    }
    if (!SameMount(start, entry)) {
      found = last ? PathRefusal::kMount : PathRefusal::kMountInPath;
      break;
    }
    if (last) {
      if (S_ISDIR(entry.mode))
        found = PathRefusal::kDirectory;
      else if (!S_ISREG(entry.mode))
        found = PathRefusal::kOther;
      else if (entry.links > 1)
        found = PathRefusal::kHardLink;
      break;
    }
    if (!S_ISDIR(entry.mode)) break;
    const int next =
        ::openat(current, parts[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) break;
    if (owned) ::close(current);
    current = next;
    owned = true;
  }
  if (owned) ::close(current);
  return found;
}

// Splits an absolute name into its directory and last component.
void SplitAbsolute(const std::string& name, std::string* directory, std::string* base) {
  const size_t slash = name.find_last_of('/');
  *directory = slash == 0 ? "/" : name.substr(0, slash);
  *base = name.substr(slash + 1);
}

}  // namespace

int OpenBeneath(int dir_fd, const std::string& name, int flags, mode_t mode) {
  std::vector<std::string> parts;
  if (!SplitRelative(name, &parts)) return -1;
  if (!g_walk_for_testing.load(std::memory_order_relaxed) &&
      !g_no_openat2.load(std::memory_order_relaxed)) {
    const int fd = Openat2Beneath(dir_fd, name, flags, mode);
    if (fd < 0 && errno == EPERM) {
      // A system call filter may answer EPERM for a call it does not know.
      // The walk keeps to the same rule; when it opens what openat2 was
      // refused, the filter was what refused it.
      const int walked = WalkBeneath(dir_fd, parts, flags, mode);
      if (walked >= 0) {
        g_no_openat2.store(true, std::memory_order_relaxed);
        g_used_openat2.store(false, std::memory_order_relaxed);
      }
      return walked;
    }
    if (fd >= 0 || errno != ENOSYS) {
      g_used_openat2.store(true, std::memory_order_relaxed);
      // A directory asked for where a link stands fails as no directory.
      if (fd < 0 && errno == ENOTDIR && (flags & O_DIRECTORY) != 0) {
        const PathRefusal found = ExamineBelow(dir_fd, parts);
        errno = found == PathRefusal::kLink || found == PathRefusal::kLinkInPath ? ELOOP : ENOTDIR;
      }
      return fd;
    }
    g_no_openat2.store(true, std::memory_order_relaxed);
  }
  g_used_openat2.store(false, std::memory_order_relaxed);
  return WalkBeneath(dir_fd, parts, flags, mode);
}

int OpenOwnFile(const std::string& name, int flags, mode_t mode) {
  if (name.empty() || name[0] != '/') return OpenBeneath(AT_FDCWD, name, flags, mode);
  std::string directory, base;
  SplitAbsolute(name, &directory, &base);
  if (base.empty()) {
    errno = EISDIR;
    return -1;
  }
  const int dir_fd = ::open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) return -1;
  const int fd = OpenBeneath(dir_fd, base, flags, mode);
  CloseQuietly(dir_fd);
  return fd;
}

PathRefusal ExamineOwnFile(const std::string& name) {
  if (name.empty()) return PathRefusal::kNone;
  std::vector<std::string> parts;
  if (name[0] != '/') {
    if (!SplitRelative(name, &parts)) return PathRefusal::kOutside;
    return ExamineBelow(AT_FDCWD, parts);
  }
  std::string directory, base;
  SplitAbsolute(name, &directory, &base);
  if (base.empty()) return PathRefusal::kDirectory;
  if (!SplitRelative(base, &parts)) return PathRefusal::kOutside;
  const int dir_fd = ::open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) return PathRefusal::kNone;
  const PathRefusal found = ExamineBelow(dir_fd, parts);
  ::close(dir_fd);
  return found;
}

void WalkPathsForTesting(bool walk) { g_walk_for_testing.store(walk, std::memory_order_relaxed); }

bool UsedOpenat2ForTesting() { return g_used_openat2.load(std::memory_order_relaxed); }

}  // namespace kelvra
