// The Linux implementation of Env.

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <linux/kd.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysinfo.h>
#include <sys/un.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <mutex>
#include <system_error>

#include "os/env.h"
#include "os/format_settings.h"
#include "os/own_paths.h"
#include "os/posix_file_writes.h"
#include "os/posix_waiter.h"

namespace kelvra {
namespace {

// Implements the machine's Env with Linux system calls and keeps the process-wide switch between
// it and a test Env. PosixEnv answers each call directly; the helpers above it read /proc figures,
// send datagrams and read bounded file heads, while the own-file rule and the careful writes come
// from os/own_paths.h and os/posix_file_writes.h. Its shared state is the format settings and
// executable path, each filled once under call_once, and an atomic second stamp that limits tzset.
// GetEnv returns the Env installed by SetEnvForTesting, else the single PosixEnv that DefaultEnv
// creates on first use and never frees. The argument list here is a plain vector, so
// SetCommandLine is expected to run before any thread calls ParamStr.
std::vector<std::string>& CommandLine() {
  static std::vector<std::string> args;
  return args;
}

// True when s ends with tail, ignoring ASCII letter case. The size check comes first, so the
// pointer arithmetic never reaches before the start of s; e.g. ("a.LOG", ".log") is true and an
// empty tail always matches.
bool EndsWithNoCase(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() &&
         strncasecmp(s.c_str() + s.size() - tail.size(), tail.c_str(), tail.size()) == 0;
}

// Reads one "Key: value kB" figure of a /proc file, in bytes.
bool ReadProcFigure(const char* path, const char* key, uint64_t* bytes) {
  // The "e" mode opens with close-on-exec, so a command run meanwhile does not inherit the stream.
  FILE* f = std::fopen(path, "re");
  if (f == nullptr) return false;
  char line[256];
  const size_t key_len = std::strlen(key);
  bool found = false;
  while (std::fgets(line, sizeof line, f) != nullptr) {
    // The key must be followed directly by ':', so a longer key that merely begins with it is not
    // taken.
    if (std::strncmp(line, key, key_len) == 0 && line[key_len] == ':') {
      unsigned long long kb = 0;
      // sscanf skips the spaces after the colon and leaves the "kB" unread. The first line with
      // the key decides: a number that does not parse gives false without looking further.
      if (std::sscanf(line + key_len + 1, "%llu", &kb) == 1) {
        *bytes = kb * 1024ULL;
        found = true;
      }
      break;
    }
  }
  std::fclose(f);
  return found;
}

// Sends one datagram on fd, retried when a signal interrupts it.
bool SendDatagramOn(int fd, uint32_t address, uint16_t port, std::string_view payload) {
  // Address and port arrive in host byte order and are turned to network order here; e.g.
  // 0x7F000001 goes out as the bytes 127.0.0.1.
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(address);
  ssize_t sent;
  do {
    sent = ::sendto(fd, payload.data(), payload.size(), 0, reinterpret_cast<sockaddr*>(&to),
                    sizeof to);
  } while (sent < 0 && errno == EINTR);
  // On failure errno stays as sendto left it, which callers report.
  return sent >= 0;
}

// Owns fd from construction: the destructor closes it, and copying is deleted so two objects never
// close one descriptor.
class PosixDatagramSocket final : public DatagramSocket {
 public:
  explicit PosixDatagramSocket(int fd) : fd_(fd) {}
  ~PosixDatagramSocket() override { ::close(fd_); }
  PosixDatagramSocket(const PosixDatagramSocket&) = delete;
  PosixDatagramSocket& operator=(const PosixDatagramSocket&) = delete;

  bool SendTo(uint32_t address, uint16_t port, std::string_view payload) override {
    return SendDatagramOn(fd_, address, port, payload);
  }

 private:
  const int fd_;
};

// Setting the wall clock does not move CLOCK_MONOTONIC, so the waits below measure their deadlines
// on it and an interrupted poll resumes with only the time left.
int64_t MonotonicMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Appends what fd holds to *contents until wanted bytes are there or the
// file ends. known_size is the size fstat saw (SIZE_MAX: unknown): a short
// read that reaches it is the end of a regular file, so no read is spent
// to be told so; one that stops before it (a signal) is read on. False on
// a read error.
bool ReadUpTo(int fd, size_t wanted, size_t known_size, std::string* contents) {
  char buffer[8192];
  // wanted caps the total, not one read: each pass asks for at most the buffer's size and no more
  // than is still missing.
  while (contents->size() < wanted) {
    const size_t ask = std::min(sizeof buffer, wanted - contents->size());
    const ssize_t n = ::read(fd, buffer, ask);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) break;
    contents->append(buffer, static_cast<size_t>(n));
    // Example: a 100-byte file, known_size 100, wanted 1025. The first read returns 100 < 1025 and
    // the size reaches 100, so the loop ends without the extra read that would return 0. With
    // known_size SIZE_MAX this never fires and only a 0 read ends it.
    if (static_cast<size_t>(n) < ask && contents->size() >= known_size) break;
  }
  return true;
}

// Reads at most max_bytes + 1 bytes of the regular file name. The open
// does not block (a FIFO without a writer would hold it for good). With
// own_file, the name is reached by the rule of the service's own files
// (os/own_paths.h) and only a file with a single link is read, so nothing
// that a link, a hard link or a mount leads to is ever read. False with
// errno EISDIR, EINVAL or EMLINK when something other than such a file was
// opened.
bool ReadRegularFileHead(const std::string& name, size_t max_bytes, bool own_file,
                         std::string* contents) {
  contents->clear();
  // O_NONBLOCK keeps the open from waiting on a FIFO with no writer; O_NOCTTY keeps a terminal
  // from becoming the controlling one.
  constexpr int kFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  const int fd = own_file ? OpenOwnFile(name, kFlags) : ::open(name.c_str(), kFlags);
  if (fd < 0) return false;
  struct stat st {};
  const bool examined = ::fstat(fd, &st) == 0;
  // Type and link count are checked on the open descriptor rather than the name, so what is read
  // is exactly what was examined even if the name changes afterwards.
  if (!examined || !S_ISREG(st.st_mode) || (own_file && st.st_nlink > 1)) {
    // The errno is picked in order: the fstat failure, then directory, then any other non-regular
    // type, and EMLINK only for a regular own file with several links.
    const int error = !examined              ? errno
                      : S_ISDIR(st.st_mode)  ? EISDIR
                      : !S_ISREG(st.st_mode) ? EINVAL
                                             : EMLINK;
    ::close(fd);
    errno = error;
    return false;
  }
  // One byte past max_bytes is wanted so the caller can tell a longer file; adding one to SIZE_MAX
  // would wrap to 0, so it stays as it is.
  const size_t wanted = max_bytes < SIZE_MAX ? max_bytes + 1 : max_bytes;
  // Reserves no more than the current size or the cap, so a huge max_bytes does not allocate for a
  // small file.
  contents->reserve(std::min(static_cast<size_t>(st.st_size), wanted));
  const bool ok = ReadUpTo(fd, wanted, static_cast<size_t>(st.st_size), contents);
  // close may change errno, so the read's reason is kept across it.
  const int error = errno;
  ::close(fd);
  errno = error;
  return ok;
}

// Holds the descriptor whose flock is the lock; closing it releases it.
class PosixFileLock final : public FileLock {
 public:
  explicit PosixFileLock(int fd) : fd_(fd) {}
  ~PosixFileLock() override { ::close(fd_); }

 private:
  int fd_;
};

class PosixEnv final : public Env {
 public:
  // Goes through LocalTimeOf of the real-time clock, so both share the zone refresh below.
  TDateTime Now() override { return LocalTimeOf(UnixTimeMs()); }

  int64_t UnixTimeMs() override {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
  }

  // Splits into seconds and milliseconds rounding down: C++ division truncates toward zero, so -1
  // ms first gives 0 and -1, then the fix-up makes it second -1 and 999 ms.
  TDateTime LocalTimeOf(int64_t unix_ms) override {
    LookAtTheZoneAgain();
    int64_t seconds = unix_ms / 1000;
    int64_t ms = unix_ms % 1000;
    if (ms < 0) {
      ms += 1000;
      --seconds;
    }
    const time_t t = static_cast<time_t>(seconds);
    tm local{};
    localtime_r(&t, &local);
    // tm_year counts from 1900 and tm_mon from 0, hence the offsets.
    return EncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                          local.tm_min, local.tm_sec, static_cast<int>(ms));
  }

  // localtime_r keeps the zone it loaded first; tzset looks again. With TZ
  // set, tzset only compares its text with the one in use. With TZ unset it
  // stats /etc/localtime (and reads it anew when it changed), and a pass
  // turns dozens of moments into local time: then it is asked once a second
  // at most, so a change of the machine's zone shows within a second.
  void LookAtTheZoneAgain() {
    if (std::getenv("TZ") != nullptr) {
      ::tzset();
      // Resetting the stamp makes the next call without TZ run tzset at once instead of trusting a
      // second stamped earlier.
      zone_looked_at_second_.store(-1, std::memory_order_relaxed);
      return;
    }
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const int64_t second = static_cast<int64_t>(now.tv_sec);
    // exchange stores this second and returns the one before, so only the first caller in a second
    // runs tzset; calls at seconds 100, 100, 101 run it on the first and third.
    if (zone_looked_at_second_.exchange(second, std::memory_order_relaxed) == second) return;
    ::tzset();
  }

  // CLOCK_BOOTTIME keeps counting while the machine is suspended. The cast keeps the low 32 bits,
  // so the count wraps to 0 after 2^32 ms, about 49.7 days.
  uint32_t TickCount() override {
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    const uint64_t ms =
        static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
    return static_cast<uint32_t>(ms);
  }

  void SleepMs(uint32_t ms) override {
    // nanosleep writes the remaining time back into ts, so a sleep cut by a signal continues with
    // what is left instead of starting over; any other error ends it.
    timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
  }

  bool WaitReadable(int fd, uint32_t timeout_ms) override {
    // poll is one of the waits that a faked clock (libfaketime) drives.
    const int64_t deadline = MonotonicMs() + timeout_ms;
    for (;;) {
      const int64_t left = std::max<int64_t>(0, deadline - MonotonicMs());
      pollfd entry{fd, POLLIN, 0};
      // poll takes an int timeout, so the remaining time is clamped to the int range.
      const int rc = ::poll(&entry, 1, static_cast<int>(std::min<int64_t>(left, INT32_MAX)));
      // Any reported event counts, POLLERR or POLLHUP included, so the caller's read then meets
      // the error or the end.
      if (rc > 0) return true;
      if (rc == 0 || errno != EINTR) return false;
    }
  }

  int WaitAnyReadable(const int* fds, size_t count, uint32_t timeout_ms) override {
    std::vector<pollfd> entries(count);
    for (size_t i = 0; i < count; ++i) entries[i] = pollfd{fds[i], POLLIN, 0};
    const int64_t deadline = MonotonicMs() + timeout_ms;
    for (;;) {
      const int64_t left = std::max<int64_t>(0, deadline - MonotonicMs());
      const int rc = ::poll(entries.data(), static_cast<nfds_t>(count),
                            static_cast<int>(std::min<int64_t>(left, INT32_MAX)));
      if (rc > 0) {
        // The lowest index with input, an error or a hangup is returned.
        for (size_t i = 0; i < count; ++i)
          if ((entries[i].revents & (POLLIN | POLLERR | POLLHUP)) != 0) return static_cast<int>(i);
      }
      // Running out of time or an error other than EINTR gives -1; EINTR polls again with the time
      // left.
      if (rc == 0 || (rc < 0 && errno != EINTR)) return -1;
    }
  }

  int64_t UnixSeconds(TDateTime local) override {
    const CivilDateTime c = DecodeDateTime(local);
    tm fields{};
    fields.tm_year = c.year - 1900;
    fields.tm_mon = c.month - 1;
    fields.tm_mday = c.day;
    fields.tm_hour = c.hour;
    fields.tm_min = c.minute;
    fields.tm_sec = c.second;
    fields.tm_isdst = -1;  // let the zone rules say whether summer time applies
    // mktime reads the fields as local time in the machine's zone and returns -1 for a moment it
    // cannot represent; only fields down to whole seconds are passed.
    return static_cast<int64_t>(mktime(&fields));
  }
  std::unique_ptr<Waiter> NewWaiter() override { return NewPosixWaiter(); }

  const FormatSettings& Formats() override {
    // The settings are loaded by the first caller on any thread; every later call returns the same
    // object, so the reference stays valid while the Env lives.
    std::call_once(formats_once_, [this] { formats_ = LoadFormatSettings(); });
    return formats_;
  }

  bool FileExists(const std::string& name) override {
    struct stat st {};
    // stat follows links, so a link to a regular file counts and a dangling one does not;
    // directories never count, and an empty name is refused before any call.
    return !name.empty() && ::stat(name.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
  }

  bool DeleteFile(const std::string& name) override {
    // unlink removes a link itself, never its target, and fails on a directory with errno set.
    return !name.empty() && ::unlink(name.c_str()) == 0;
  }

  bool AppendToFile(const std::string& name, std::string_view data) override {
    return AppendFileNoFollow(name, data);
  }

  bool ReadFile(const std::string& name, std::string* contents) override {
    contents->clear();
    // Opened without O_NONBLOCK, so unlike ReadFileHead this open can wait on a FIFO.
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // SIZE_MAX as both limit and known size reads to the end, stopping only at a read that returns
    // 0.
    const bool ok = ReadUpTo(fd, SIZE_MAX, SIZE_MAX, contents);
    ::close(fd);
    return ok;
  }

  bool ReadFileAt(const std::string& name, uint64_t offset, size_t size,
                  std::string* data) override {
    // The buffer is sized up front and filled in place; after a short file it holds zeros at its
    // tail and the result is false.
    data->assign(size, '\0');
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    size_t done = 0;
    while (done < size) {
      // pread takes the absolute offset each pass and leaves the descriptor's position alone; e.g.
      // offset 4096, size 100, after 60 bytes it asks for 40 at 4156.
      const ssize_t n = ::pread(fd, &(*data)[done], size - done, static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      // A 0 return is the end before offset + size; any error other than EINTR also stops it, and
      // both give false.
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    ::close(fd);
    return done == size;
  }

  bool ReadFileHead(const std::string& name, size_t max_bytes, std::string* contents) override {
    return ReadRegularFileHead(name, max_bytes, /*own_file=*/false, contents);
  }

  bool ReadOwnFileHead(const std::string& name, size_t max_bytes, std::string* contents) override {
    return ReadRegularFileHead(name, max_bytes, /*own_file=*/true, contents);
  }

  PathRefusal ExamineOwnFile(const std::string& name) override {
    // Qualified so it reaches the free function of os/own_paths.h instead of calling this member
    // again.
    return kelvra::ExamineOwnFile(name);
  }

  bool ReplaceFile(const std::string& name, std::string_view data) override {
    return ReplaceFileNoFollow(name, data);
  }

  bool ReplacePublishedFile(const std::string& name, std::string_view data) override {
    return ReplaceFileNoFollow(name, data, /*readable_by_all=*/true);
  }

  std::vector<std::string> FindFiles(const std::string& directory, const std::string& prefix,
                                     const std::string& extension) override {
    std::vector<std::string> names;
    // A directory that cannot be opened gives an empty list, the same as one with no match; names
    // come in readdir order, unsorted.
    DIR* dir = ::opendir(directory.empty() ? "." : directory.c_str());
    if (dir == nullptr) return names;
    while (dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      // A name must be as long as prefix and extension together, so no character serves both: with
      // prefix "log" and extension "g", "log" is skipped and "logg" is listed.
      if (name.size() < prefix.size() + extension.size()) continue;
      if (strncasecmp(name.c_str(), prefix.c_str(), prefix.size()) != 0) continue;
      if (!EndsWithNoCase(name, extension)) continue;
      names.push_back(name);
    }
    ::closedir(dir);
    return names;
  }

  bool SetCurrentDir(const std::string& directory) override {
    return ::chdir(directory.c_str()) == 0;
  }

  FileType GetFileType(const std::string& path, bool follow_links) override {
    struct stat st {};
    const int rc = follow_links ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
    // Every stat failure, not only ENOENT, reads as kMissing, e.g. a parent directory that may not
    // be searched.
    if (rc != 0) return FileType::kMissing;
    if (S_ISREG(st.st_mode)) return FileType::kRegular;
    if (S_ISDIR(st.st_mode)) return FileType::kDirectory;
    if (S_ISLNK(st.st_mode)) return FileType::kSymlink;
    return FileType::kOther;
  }

  bool FileModifiedUnixMs(const std::string& name, int64_t* unix_ms) override {
    struct stat st {};
    if (::lstat(name.c_str(), &st) != 0) return false;
    // Any time can be set on a file; one beyond what milliseconds hold is
    // held at the limit rather than overflowing.
    constexpr int64_t kLimit = std::numeric_limits<int64_t>::max() / 1000 - 1;
    // The extra -1 in the limit leaves room for the up to 999 milliseconds added next. Before
    // 1970, tv_sec -2 with half a second gives -1500.
    const int64_t seconds = std::clamp<int64_t>(st.st_mtim.tv_sec, -kLimit, kLimit);
    *unix_ms = seconds * 1000 + st.st_mtim.tv_nsec / 1000000;
    return true;
  }

  bool CreateDirectory(const std::string& path) override {
    // EEXIST counts as success whatever kind of entry has the name; any other failure leaves the
    // mkdir reason in errno.
    return ::mkdir(path.c_str(), 0755) == 0 || errno == EEXIST;
  }

  bool RemoveTree(const std::string& path) override {
    std::error_code ec;
    // remove_all does not follow links and reports no error when nothing is there; the error_code
    // form returns failure instead of throwing.
    std::filesystem::remove_all(path, ec);
    return !ec;
  }

  bool CreateSymlink(const std::string& target, const std::string& link) override {
    return ::symlink(target.c_str(), link.c_str()) == 0;
  }

  bool MayUseDirectory(const std::string& path, bool write) override {
    // Listing needs read and search (X_OK); creating, replacing and removing entries need write
    // and search.
    const int mode = write ? (W_OK | X_OK) : (R_OK | X_OK);
    struct stat st {};
    // stat, following links, first rejects anything but a directory; AT_EACCESS checks with the
    // effective ids rather than the real ones.
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
           ::faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) == 0;
  }

  std::unique_ptr<FileLock> TryLockFile(const std::string& name) override {
    // Without blocking: a FIFO at the name would hold a plain open for good.
    const int fd = OpenOwnFile(name, O_RDONLY | O_CREAT | O_NONBLOCK | O_NOCTTY, 0644);
    if (fd < 0) return nullptr;
    struct stat st {};
    const bool examined = ::fstat(fd, &st) == 0;
    // Checked on the descriptor, so a FIFO or device opened there is closed without being locked.
    if (!examined || !S_ISREG(st.st_mode)) {
      const int error = !examined ? errno : S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
      ::close(fd);
      errno = error;
      return nullptr;
    }
    // LOCK_NB makes a lock held through another open file fail at once with EWOULDBLOCK; the close
    // that follows must not lose that errno.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int saved = errno;
      ::close(fd);
      errno = saved;
      return nullptr;
    }
    return std::make_unique<PosixFileLock>(fd);
  }

  bool ReadSymlink(const std::string& path, std::string* target) override {
    char buffer[4096];
    const ssize_t n = ::readlink(path.c_str(), buffer, sizeof buffer);
    if (n < 0) return false;
    // A result that fills the whole buffer may be cut short, since readlink does not say; it is
    // refused rather than returned truncated.
    if (static_cast<size_t>(n) == sizeof buffer) {
      errno = ENAMETOOLONG;
      return false;
    }
    target->assign(buffer, static_cast<size_t>(n));
    return true;
  }

  bool ResolveHostIPv4(const std::string& host, uint32_t* address) override {
    in_addr numeric{};
    // inet_pton takes only the dotted form, so a name falls through to getaddrinfo.
    if (::inet_pton(AF_INET, host.c_str(), &numeric) == 1) {
      *address = ntohl(numeric.s_addr);
      return true;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_protocol = IPPROTO_UDP;
    addrinfo* found = nullptr;
    // The hints allow only IPv4 UDP results, so ai_addr is a sockaddr_in; the first address
    // returned is used.
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) return false;
    *address = ntohl(reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr);
    ::freeaddrinfo(found);
    return true;
  }

  bool SendDatagram(uint32_t address, uint16_t port, std::string_view payload) override {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const bool sent = SendDatagramOn(fd, address, port, payload);
    // close may overwrite errno, so the send's reason is saved across it.
    const int err = errno;
    ::close(fd);
    errno = err;
    return sent;
  }

  std::unique_ptr<DatagramSocket> OpenDatagramSocket() override {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return nullptr;
    return std::make_unique<PosixDatagramSocket>(fd);
  }

  bool SendLocalDatagram(const std::string& socket_path, std::string_view payload) override {
    sockaddr_un address{};
    // sun_path must also hold a terminating zero for a file path, hence >=; an empty path is
    // refused.
    if (socket_path.empty() || socket_path.size() >= sizeof address.sun_path) return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, socket_path.data(), socket_path.size());
    // The length counts the family field and the name's bytes. For "@name" the '@' becomes the
    // leading zero of an abstract name and no terminator counts; for "/run/x.sock" one byte is
    // added for the zero the cleared structure already holds.
    socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + socket_path.size());
    if (socket_path[0] == '@')
      address.sun_path[0] = '\0';  // abstract namespace
    else
      ++length;  // count the terminating zero
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    // MSG_NOSIGNAL keeps the send from raising SIGPIPE.
    const ssize_t sent = ::sendto(fd, payload.data(), payload.size(), MSG_NOSIGNAL,
                                  reinterpret_cast<const sockaddr*>(&address), length);
    ::close(fd);
    return sent >= 0;
  }

  std::string ExecutablePath() override {
    // The running program's file name does not change; ask once.
    std::call_once(executable_once_, [this] {
      char buffer[4096];
      // readlink does not terminate its text. When it fails the path stays empty, and every later
      // call returns that empty path.
      const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
      if (n > 0) executable_path_.assign(buffer, static_cast<size_t>(n));
    });
    return executable_path_;
  }

  std::string ParamStr(int index) override {
    const auto& args = CommandLine();
    if (index < 0 || static_cast<size_t>(index) >= args.size()) {
      // Index 0 falls back to the executable path when no command line was recorded; any other
      // missing index gives an empty string.
      return index == 0 ? ExecutablePath() : std::string();
    }
    return args[static_cast<size_t>(index)];
  }

  std::string ComputerName() override {
    char buffer[256] = {};
    // The buffer starts zeroed and one byte is held back, so the name is terminated even if
    // gethostname cuts it.
    if (::gethostname(buffer, sizeof buffer - 1) != 0) return {};
    return buffer;
  }

  bool DebuggerPresent() override {
    uint64_t tracer = 0;
    // TracerPid is a plain number, not a size; ReadProcFigure scales by 1024.
    if (!ReadProcFigure("/proc/self/status", "TracerPid", &tracer)) return false;
    // Only zero against non-zero matters, so the scaling is harmless; an unreadable status file
    // counts as no debugger.
    return tracer != 0;
  }

  bool OsVersion(std::string* text) override {
    utsname name{};
    if (::uname(&name) != 0) return false;
    *text = std::string(name.sysname) + " " + name.release;
    return true;
  }

  bool MemoryStatus(SystemMemory* memory) override {
    struct sysinfo info {};
    if (::sysinfo(&info) != 0) return false;
    // sysinfo counts in units of mem_unit bytes; 0 is taken as 1.
    const uint64_t unit = info.mem_unit ? info.mem_unit : 1;
    const uint64_t total = info.totalram * unit;
    uint64_t available = 0;
    // When MemAvailable cannot be read, free plus buffer memory is used instead.
    if (!ReadProcFigure("/proc/meminfo", "MemAvailable", &available))
      available = (info.freeram + info.bufferram) * unit;
    memory->TotalPhys = total;
    memory->AvailPhys = available;
    memory->MemoryLoad =
        total ? static_cast<uint32_t>((total - std::min(available, total)) * 100 / total) : 0;
    memory->TotalPageFile = total + info.totalswap * unit;
    memory->AvailPageFile = available + info.freeswap * unit;
    // User address space: the address-space limit when one is set, else the
    // 47-bit user half of x86-64 and other 64-bit Linux machines.
    uint64_t address_space = sizeof(void*) == 8 ? (1ULL << 47) : (3ULL << 30);
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
      address_space = limit.rlim_cur;
    uint64_t in_use = 0;
    // VmSize is the process's mapped address space; unread, it stays 0 and all the space is
    // reported available.
    ReadProcFigure("/proc/self/status", "VmSize", &in_use);
    memory->TotalVirtual = address_space;
    memory->AvailVirtual = address_space > in_use ? address_space - in_use : 0;
    return true;
  }

  DiskSpace DiskSpaceAt(const std::string& path) override {
    DiskSpace space;
    struct statvfs fs {};
    if (path.empty()) return space;
    if (::statvfs(path.c_str(), &fs) != 0) {
      space.Error = errno;
      return space;
    }
    // Block counts are in f_frsize units; f_bsize serves when that is 0.
    const uint64_t unit = fs.f_frsize ? fs.f_frsize : fs.f_bsize;
    // Root may use the blocks reserved for it; everyone else only f_bavail.
    static const bool kRunsAsRoot = ::geteuid() == 0;  // never changes
    const uint64_t free_blocks = kRunsAsRoot ? fs.f_bfree : fs.f_bavail;
    space.Total = static_cast<int64_t>(static_cast<uint64_t>(fs.f_blocks) * unit);
    space.Free = static_cast<int64_t>(free_blocks * unit);
    return space;
  }

  void Beep(uint32_t frequency_hz, uint32_t duration_ms) override {
    // A frequency of 0 would divide by zero below, so it means silence.
    if (frequency_hz == 0) return;
    const int fd = ::open("/dev/console", O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return;
    // The tone is started, held by sleeping for duration_ms, then stopped with 0; when starting
    // fails nothing is waited.
    if (::ioctl(fd, KIOCSOUND, static_cast<int>(1193180 / frequency_hz)) == 0) {
      SleepMs(duration_ms);
      ::ioctl(fd, KIOCSOUND, 0);
    }
    ::close(fd);
  }

  int RunCommand(const std::string& command) override {
    const int status = std::system(command.c_str());
    // A command ended by a signal is not WIFEXITED and also gives -1, so only a normal exit yields
    // its 0 to 255 status.
    return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  bool GetVariable(const std::string& name, std::string* value) override {
    const char* text = std::getenv(name.c_str());
    // A variable set to nothing still gives true.
    if (text == nullptr) return false;
    *value = text;
    return true;
  }

  bool DescriptorIdentity(int fd, uint64_t* device, uint64_t* inode) override {
    struct stat st;
    if (::fstat(fd, &st) != 0) return false;
    *device = static_cast<uint64_t>(st.st_dev);
    *inode = static_cast<uint64_t>(st.st_ino);
    return true;
  }

  void WriteStandardError(std::string_view data) override {
    // What stdio holds for standard error goes first, so lines keep their order.
    std::fflush(stderr);
    while (!data.empty()) {
      // write may take part of the data; the loop sends the rest, retries after a signal and stops
      // silently on an error or a 0 return.
      const ssize_t n = ::write(STDERR_FILENO, data.data(), data.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      data.remove_prefix(static_cast<size_t>(n));
    }
  }

 private:
  std::once_flag formats_once_;
  FormatSettings formats_;
  std::once_flag executable_once_;
  std::string executable_path_;
  // -1 matches no real second, so the first LookAtTheZoneAgain always runs tzset.
  std::atomic<int64_t> zone_looked_at_second_{-1};
};

// Atomic so a test may install or remove its Env while other threads call GetEnv; release and
// acquire let a reader see that Env fully built.
std::atomic<Env*> g_test_env{nullptr};

}  // namespace

// The base version for fakes waits the whole timeout on fds[0] alone; with fds {a, b} and only b
// ready, it waits timeout_ms and then returns 1. No descriptors give -1 at once.
int Env::WaitAnyReadable(const int* fds, size_t count, uint32_t timeout_ms) {
  if (count == 0) return -1;
  if (WaitReadable(fds[0], timeout_ms)) return 0;
  for (size_t i = 1; i < count; ++i) {
    pollfd entry{fds[i], POLLIN, 0};
    if (::poll(&entry, 1, 0) > 0) return static_cast<int>(i);
  }
  return -1;
}

Env* DefaultEnv() {
  // The function-local static is initialized once, even when first calls race.
  static PosixEnv* env = new PosixEnv;  // never destroyed: used until exit
  return env;
}

Env* GetEnv() {
  Env* env = g_test_env.load(std::memory_order_acquire);
  // A null test Env means none is installed, so SetEnvForTesting(nullptr) brings back the default.
  return env != nullptr ? env : DefaultEnv();
}

void SetEnvForTesting(Env* env) { g_test_env.store(env, std::memory_order_release); }

void SetCommandLine(int argc, char** argv) {
  auto& args = CommandLine();
  // Copies each argument into its own string, so argv need not outlive the call; a later call
  // replaces the whole list.
  args.assign(argv, argv + argc);
}

}  // namespace kelvra
