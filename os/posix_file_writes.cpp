#include "os/posix_file_writes.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <ctime>

#include "os/own_paths.h"
#include "os/temp_file_names.h"

namespace kelvra {
namespace {

// Fresh names to try when one is taken; only a directory filling up with
// planted names could exhaust them.
constexpr int kTempNameAttempts = 64;

// An open directory and a name inside it. Names without a slash stay
// relative to the current directory; others are opened as their directory
// once, so that the checks, the temporary file and the rename all work in
// the same directory even if its path changes meanwhile. A relative
// directory is reached by the rule of the service's own files (no link, no
// other mount, nothing above the current directory: os/own_paths.h); an
// absolute one, a fixed directory of the caller's, is opened as given.
class DirectoryEntry {
 public:
  explicit DirectoryEntry(const std::string& name) {
    const size_t slash = name.find_last_of('/');
    if (slash == std::string::npos) {
      base_ = name;
      return;
    }
    base_ = name.substr(slash + 1);
    if (slash == 0) {
      owned_fd_ = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    } else if (name[0] == '/') {
      owned_fd_ = ::open(name.substr(0, slash).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    } else {
      owned_fd_ = OpenBeneath(AT_FDCWD, name.substr(0, slash), O_PATH | O_DIRECTORY);
    }
    dir_fd_ = owned_fd_;
  }
  ~DirectoryEntry() {
    if (owned_fd_ >= 0) {
      const int saved = errno;
      ::close(owned_fd_);
      errno = saved;
    }
  }
  DirectoryEntry(const DirectoryEntry&) = delete;
  DirectoryEntry& operator=(const DirectoryEntry&) = delete;

  // False, with errno set, when the directory cannot be opened or the name
  // names no entry that could be a file.
  bool Usable() const {
    if (dir_fd_ == -1) return false;  // errno is open's
    if (base_.empty() || base_ == "." || base_ == "..") {
      errno = EISDIR;
      return false;
    }
    return true;
  }
  int dir() const { return dir_fd_; }
  const std::string& base() const { return base_; }

 private:
  int owned_fd_ = -1;
  int dir_fd_ = AT_FDCWD;
  std::string base_;
};

// errno for an entry that is not a regular file.
int NotRegularError(mode_t mode) {
  if (S_ISLNK(mode)) return ELOOP;
  if (S_ISDIR(mode)) return EISDIR;
  return EINVAL;
}

// Looks at the entry itself, never where a link points. Sets *exists; false
// (with errno) when something other than a regular file stands there.
bool MissingOrRegular(const DirectoryEntry& entry, bool* exists, struct stat* st) {
  if (::fstatat(entry.dir(), entry.base().c_str(), st, AT_SYMLINK_NOFOLLOW) != 0) {
    *exists = false;
    return errno == ENOENT;
  }
  *exists = true;
  if (S_ISREG(st->st_mode)) return true;
  errno = NotRegularError(st->st_mode);
  return false;
}

bool WriteAll(int fd, std::string_view data) {
  const char* p = data.data();
  size_t left = data.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {  // nothing more would go; treat as a full disk
      errno = ENOSPC;
      return false;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

// Closes fd keeping errno unless the close itself fails.
bool CloseKeepingError(int fd, bool ok) {
  const int saved = errno;
  const bool closed = ::close(fd) == 0;
  if (!ok) errno = saved;
  return ok && closed;
}

// A secret drawn once per process: the temporary names follow from it and
// a counter, so a name costs no system call, yet nobody outside can tell
// the next names and plant files under all of them ahead.
uint64_t NameKey() {
  static const uint64_t key = [] {
    uint64_t bits = 0;
    if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bits)) {
      // Without entropy a unique mix still serves: exclusivity, not
      // secrecy, is what keeps planted names out.
      timespec ts{};
      ::clock_gettime(CLOCK_MONOTONIC, &ts);
      bits = (static_cast<uint64_t>(ts.tv_nsec) << 20) ^ static_cast<uint64_t>(::getpid()) ^
             (static_cast<uint64_t>(ts.tv_sec) << 40);
    }
    return bits;
  }();
  return key;
}

// SplitMix64's finaliser: every bit of the result depends on every bit of
// the input, so consecutive counters give unrelated names.
uint64_t Mix(uint64_t z) {
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

// Six letters and digits, fresh for every call.
std::string RandomSuffix() {
  static std::atomic<uint64_t> counter{0};
  uint64_t bits = Mix(NameKey() + counter.fetch_add(1) * 0x9E3779B97F4A7C15ULL);
  std::string suffix;
  for (size_t i = 0; i < kTempSuffixLength; ++i) {
    suffix += kTempSuffixAlphabet[bits % (sizeof kTempSuffixAlphabet - 1)];
    bits /= sizeof kTempSuffixAlphabet - 1;
  }
  return suffix;
}

// "<base>.tmp-XXXXXX", the base shortened where the whole would be too long
// for one name.
std::string TempNameFor(const std::string& base) { return TempNamePrefix(base) + RandomSuffix(); }

// Creates a new temporary file next to the entry; never opens an existing
// one. -1 with errno on failure.
int CreateTempFile(const DirectoryEntry& entry, std::string* temp) {
  for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
    *temp = TempNameFor(entry.base());
    const int fd = ::openat(entry.dir(), temp->c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

}  // namespace

bool AppendFileNoFollow(const std::string& name, std::string_view data) {
  const DirectoryEntry entry(name);
  if (!entry.Usable()) return false;
  bool existed = false;
  struct stat before {};
  // Checked before opening, so that no pipe or device is ever opened.
  if (!MissingOrRegular(entry, &existed, &before)) return false;
  // O_NONBLOCK: should a pipe be swapped in after the check, opening it
  // cannot block; the fstat below then refuses it. A mount over the file
  // itself is refused by the open (EXDEV).
  const int fd = OpenBeneath(entry.dir(), entry.base(),
                             O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY, 0644);
  if (fd < 0) {
    if (errno == ELOOP || errno == ENXIO || errno == EISDIR) {
      // Something other than a regular file arrived after the check.
      struct stat now {};
      if (::fstatat(entry.dir(), entry.base().c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
          !S_ISREG(now.st_mode))
        errno = NotRegularError(now.st_mode);
    }
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) return CloseKeepingError(fd, false);
  if (!S_ISREG(st.st_mode)) {
    errno = NotRegularError(st.st_mode);
    return CloseKeepingError(fd, false);
  }
  // Appending to a file with another name would change that file too.
  if (st.st_nlink > 1) {
    errno = EMLINK;
    return CloseKeepingError(fd, false);
  }
  if (WriteAll(fd, data)) return CloseKeepingError(fd, true);

  // Undo the part written, so that no torn line stays in the file.
  const int saved = errno;
  const bool created = !existed && st.st_size == 0;
  if (::ftruncate(fd, st.st_size) == 0 && created) {
    struct stat still {};
    // Removes the entry only while it is still the file this call made.
    if (::fstatat(entry.dir(), entry.base().c_str(), &still, AT_SYMLINK_NOFOLLOW) == 0 &&
        still.st_dev == st.st_dev && still.st_ino == st.st_ino)
      ::unlinkat(entry.dir(), entry.base().c_str(), 0);
  }
  ::close(fd);
  errno = saved;
  return false;
}

bool ReplaceFileNoFollow(const std::string& name, std::string_view data, bool readable_by_all) {
  const DirectoryEntry entry(name);
  if (!entry.Usable()) return false;
  bool existed = false;
  struct stat before {};
  if (!MissingOrRegular(entry, &existed, &before)) return false;
  std::string temp;
  const int fd = CreateTempFile(entry, &temp);
  if (fd < 0) return false;
  // Flushed to the disk before the rename, so that a power cut cannot leave
  // an empty file where the old one was.
  // fchmod is not masked by the umask, as the mode given to open is.
  bool ok =
      (!readable_by_all || ::fchmod(fd, 0644) == 0) && WriteAll(fd, data) && ::fdatasync(fd) == 0;
  ok = CloseKeepingError(fd, ok);
  if (ok) {
    // The check above may be stale; a rename replaces whatever entry stands
    // at name without following it, so nothing outside is ever written.
    ok = ::renameat(entry.dir(), temp.c_str(), entry.dir(), entry.base().c_str()) == 0;
  }
  if (!ok) {
    const int saved = errno;
    ::unlinkat(entry.dir(), temp.c_str(), 0);
    errno = saved;
  }
  return ok;
}

}  // namespace kelvra
