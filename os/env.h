#pragma once
// Env: the one place through which the system reaches the machine — clock,
// sleep, locale formats, files, drives, datagrams, commands and system
// facts. The Linux
// implementation is the default; tests install a fake (usually an EnvWrapper
// that overrides the few calls it needs) with SetEnvForTesting.

#include <array>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/date_time.h"

namespace kelvra {

// Locale format settings used by date-time patterns and grouped numbers.
// The defaults give day-first dates (18/04/2017), 15:38:02, a comma as
// thousands separator and English month abbreviations.
struct FormatSettings {
  std::string TimeSeparator = ":";
  std::string ShortDateFormat = "dd/mm/yyyy";
  std::string LongTimeFormat = "hh:nn:ss";
  std::string ThousandSeparator = ",";
  std::array<std::string, 12> ShortMonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
};

// The machine's memory figures in bytes (64-bit, never capped).
struct SystemMemory {
  uint32_t MemoryLoad = 0;  // percent of physical memory in use
  uint64_t TotalPhys = 0;
  uint64_t AvailPhys = 0;
  uint64_t TotalPageFile = 0;  // RAM plus swap: the commit limit
  uint64_t AvailPageFile = 0;
  uint64_t TotalVirtual = 0;  // user address space of the process
  uint64_t AvailVirtual = 0;
};

// What a directory entry is.
enum class FileType { kMissing, kRegular, kDirectory, kSymlink, kOther };

// What keeps the service from using a name of its own (Env::ExamineOwnFile).
enum class PathRefusal {
  kNone,         // nothing: the name is free, or a regular file with one link stands there
  kOutside,      // the name leaves the current directory (a ".." component)
  kLinkInPath,   // a directory on the way is a symbolic link
  kMountInPath,  // a directory on the way lies on another mount
  kLink,         // a symbolic link stands at the name
  kMount,        // another file system (or a bind mount) stands at the name
  kDirectory,    // a directory stands at the name
  kOther,        // a FIFO, device or socket stands at the name
  kHardLink,     // a regular file with more than one link stands at the name
};

// Size and free space of a file system in bytes; -1 for both when it
// cannot be queried.
struct DiskSpace {
  int64_t Total = -1;
  int64_t Free = -1;
  // When the query failed: its errno (ENOENT for a link that points
  // nowhere, ENOTCONN or ESTALE for a mount whose server is gone); 0 when
  // the query succeeded or was never made.
  int Error = 0;
};

// An exclusive lock held on a file while the object lives; the kernel
// releases it when the process ends, however it ends.
class FileLock {
 public:
  virtual ~FileLock() = default;
};

// A wait on one thread that any other thread can end at once. The time
// limit runs on the wall clock: setting the system clock ends the wait, so
// the waiting side can look at the clock again.
class Waiter {
 public:
  enum class WakeReason {
    kWoken,      // Wake() was called
    kTimeLimit,  // the time limit passed
    kClockSet,   // the wall clock was set (or the system resumed)
  };
  virtual ~Waiter() = default;
  // Waits until Wake() is called (a call made before the wait counts once),
  // the wall clock is set, or timeout_ms of wall-clock time pass; a negative
  // timeout means no limit. It may also end early without cause, so the
  // caller looks again at what it waits for. One thread at a time may wait.
  virtual WakeReason Wait(int64_t timeout_ms) = 0;
  // Ends the current wait, or the next one when none runs. Any thread.
  virtual void Wake() = 0;
};

// A UDP socket kept open for several datagrams; closed when the object goes.
class DatagramSocket {
 public:
  virtual ~DatagramSocket() = default;
  // Sends one datagram to address:port (IPv4, host byte order). False, with
  // the reason in errno, when the send is refused; delivery is not confirmed.
  virtual bool SendTo(uint32_t address, uint16_t port, std::string_view payload) = 0;
};

class Env {
 public:
  virtual ~Env() = default;

  // --- Clock ---
  // The current local wall-clock moment, by the zone rules in force now
  // (a change of the machine's zone is taken up at once).
  virtual TDateTime Now() = 0;
  // Milliseconds since the machine started, wrapping at 2^32.
  virtual uint32_t TickCount() = 0;
  virtual void SleepMs(uint32_t ms) = 0;
  // Waits until the descriptor fd can be read or timeout_ms pass on this
  // clock, whichever comes first. True when fd became readable. Any thread.
  virtual bool WaitReadable(int fd, uint32_t timeout_ms) = 0;
  // Waits until one of the count descriptors fds can be read or timeout_ms
  // pass on this clock. The index of a readable descriptor (the first of
  // several), or -1 when the time ran out. Any thread. This default waits
  // on the first descriptor alone through WaitReadable, then looks at the
  // others without waiting; the machine's Env waits on all at once.
  virtual int WaitAnyReadable(const int* fds, size_t count, uint32_t timeout_ms);
  // Seconds since 1 January 1970 UTC of a local moment, rounded down to
  // whole seconds, by the machine's time zone rules. A local time that
  // occurs twice (the hour repeated when summer time ends) gives one of its
  // two moments, so the Unix time of the present comes from UnixTimeMs.
  virtual int64_t UnixSeconds(TDateTime local) = 0;
  // A new waiter; never null.
  virtual std::unique_ptr<Waiter> NewWaiter() = 0;
  // Milliseconds since 1 January 1970 UTC by the real-time clock. A change
  // of the time zone or of summer time leaves it alone; setting the clock
  // moves it. Schedules and timestamps that must not jump with the zone
  // use it.
  virtual int64_t UnixTimeMs() = 0;
  // The local wall-clock moment of a Unix time in milliseconds, by the zone
  // rules in force now (a change of the machine's zone is taken up at once).
  virtual TDateTime LocalTimeOf(int64_t unix_ms) = 0;

  // --- Locale ---
  virtual const FormatSettings& Formats() = 0;

  // --- Files (relative names resolve against the current directory) ---
  // The service's own files (AppendToFile, ReplaceFile, ReadOwnFileHead,
  // TryLockFile) are reached by a rule of their own: a relative name from
  // the current directory without following a symbolic link in any part of
  // its path, without crossing into another mount and without leaving the
  // directory (no ".."); for an absolute name (a fixed directory of the
  // caller's) its directory is taken as given and the rule holds for the
  // last part. A write or read that the rule refuses fails with errno ELOOP
  // (a link in the path or at the name) or EXDEV (a mount, or a name that
  // leaves the directory); ExamineOwnFile says which.

  virtual bool FileExists(const std::string& name) = 0;
  // Deletes a file or symbolic link (never a directory). False, with the
  // reason in errno, when nothing was deleted.
  virtual bool DeleteFile(const std::string& name) = 0;
  // Appends to the file, creating it when missing; flushes and closes it.
  // Never follows a symbolic link at name or in its path and writes only to
  // a regular file with a single link. An append that fails part way is
  // undone: the file is cut back to its old length (a file the call created
  // is removed again). False, with the reason in errno, when nothing was
  // appended; ELOOP, EISDIR, EINVAL or EMLINK when a symbolic link, a
  // directory, another kind of non-regular file or a file with other hard
  // links stands at name, EXDEV for a mount.
  virtual bool AppendToFile(const std::string& name, std::string_view data) = 0;
  // Reads the whole file. False when it cannot be opened or read.
  virtual bool ReadFile(const std::string& name, std::string* contents) = 0;
  // Reads exactly size bytes of the file from offset into *data. False when
  // the file cannot be opened or read, or ends before offset + size.
  virtual bool ReadFileAt(const std::string& name, uint64_t offset, size_t size,
                          std::string* data) = 0;
  // Reads the file from its start, at most max_bytes + 1 bytes, so that a
  // result longer than max_bytes shows that the file holds more. A link is
  // followed, but only a regular file is read: a FIFO or device in its
  // place gives false (errno EINVAL; EISDIR for a directory) instead of
  // blocking or streaming without end. False, with the reason in errno,
  // when it cannot be opened or read. This default looks at the entry with
  // GetFileType, then reads the whole file through ReadFile and keeps its
  // head (so fakes that override ReadFile take effect here too); the
  // machine's Env reads no more than it needs.
  virtual bool ReadFileHead(const std::string& name, size_t max_bytes, std::string* contents) {
    contents->clear();
    // Checked before ReadFile opens it, so that no pipe is ever opened here.
    if (!RegularFileAt(name, /*follow_links=*/true)) return false;
    if (!ReadFile(name, contents)) return false;
    if (max_bytes < contents->size()) contents->resize(max_bytes + 1);
    return true;
  }
  // Replaces the file whole: the data goes to a temporary file in the same
  // directory, created exclusively under a fresh name (so nothing planted
  // there is ever opened) and flushed to the disk, which is then renamed
  // over the old one. On failure the old file is left as it was and no
  // temporary file stays behind. Refuses, as AppendToFile does (same errno),
  // when anything but a regular file stands at name or the path breaks the
  // rule above; a hard link at name is replaced as a name, leaving the file
  // its other links name untouched.
  virtual bool ReplaceFile(const std::string& name, std::string_view data) = 0;
  // Bare names of the entries of a directory ("" means the current one)
  // whose names begin with prefix and end with extension, both compared
  // without regard to letter case. Entries of every kind are listed.
  virtual std::vector<std::string> FindFiles(const std::string& directory,
                                             const std::string& prefix,
                                             const std::string& extension) = 0;
  virtual bool SetCurrentDir(const std::string& directory) = 0;
  // The type of the entry at path. With follow_links a symbolic link counts
  // as what it points to (kMissing when that does not exist); without, it
  // is kSymlink.
  virtual FileType GetFileType(const std::string& path, bool follow_links) = 0;
  // When the entry at name was last modified, in milliseconds since
  // 1 January 1970 UTC on the clock of UnixTimeMs, rounded down; a symbolic
  // link is not followed. False, with the reason in errno, when nothing
  // stands there or it cannot be looked at.
  virtual bool FileModifiedUnixMs(const std::string& name, int64_t* unix_ms) = 0;
  // Creates one directory, mode 0755 (its parent must exist). True when it
  // was created or an entry of that name exists already, of whatever type.
  // On failure errno holds the reason.
  virtual bool CreateDirectory(const std::string& path) = 0;
  // Removes the entry at path and, for a directory, everything below it.
  // Symbolic links are removed themselves, never followed. True when the
  // removal met no error (also when nothing was there).
  virtual bool RemoveTree(const std::string& path) = 0;
  // Creates a symbolic link at link that points at target. False, with the
  // reason in errno, when link exists already or cannot be made.
  virtual bool CreateSymlink(const std::string& target, const std::string& link) = 0;
  // Whether the process, by its effective ids, may list and open the
  // entries of the directory at path and, with write, also create, replace
  // and remove them. A read-only mount refuses writing even to root.
  virtual bool MayUseDirectory(const std::string& path, bool write) = 0;
  // Reads a file of the service's own as ReadFileHead does, but only a
  // regular file with a single link, reached by the rule above: nothing of
  // what a link, a hard link or a mount leads to is read. False, with errno
  // ENOENT when nothing stands there, ELOOP, EXDEV, EISDIR, EINVAL or EMLINK
  // when a link (at the name or in its path), a mount, a directory, another
  // kind of file or a file with other links does, else the reason the read
  // failed. This default looks at the entry with GetFileType first and then
  // reads through ReadFileHead (so fakes take effect); the machine's Env
  // opens the name once, by the rule and without blocking.
  virtual bool ReadOwnFileHead(const std::string& name, size_t max_bytes, std::string* contents) {
    contents->clear();
    if (!RegularFileAt(name, /*follow_links=*/false)) return false;
    return ReadFileHead(name, max_bytes, contents);
  }
  // What stands in the way of the service's own file name by the rule
  // above, looked at without opening it; kNone when nothing does (also when
  // nothing stands there). This default looks at the entry with GetFileType
  // (so fakes take effect); the machine's Env looks at every part of the
  // path.
  virtual PathRefusal ExamineOwnFile(const std::string& name) {
    switch (GetFileType(name, /*follow_links=*/false)) {
      case FileType::kSymlink:
        return PathRefusal::kLink;
      case FileType::kDirectory:
        return PathRefusal::kDirectory;
      case FileType::kOther:
        return PathRefusal::kOther;
      case FileType::kMissing:
      case FileType::kRegular:
        break;
    }
    return PathRefusal::kNone;
  }
  // Replaces a file that other programs read (the chart, the metrics) as
  // ReplaceFile does, and leaves it readable by everyone (mode 0644)
  // whatever the process's umask; ReplaceFile's files keep 0644 less the
  // umask. This default replaces through ReplaceFile (so fakes take effect);
  // the machine's Env sets the mode.
  virtual bool ReplacePublishedFile(const std::string& name, std::string_view data) {
    return ReplaceFile(name, data);
  }
  // Takes an exclusive lock on the file at name without waiting, creating
  // it (mode 0644) when missing; only a regular file, reached by the rule
  // above, and the open never blocks (a FIFO there is refused, not waited
  // on). The descriptor is not inherited by programs the process starts.
  // Null when the lock is not taken: errno is EWOULDBLOCK when another
  // process holds it, else the reason the file could not be opened or
  // locked (ELOOP for a link, EISDIR for a directory, EINVAL for another
  // kind of file).
  virtual std::unique_ptr<FileLock> TryLockFile(const std::string& name) = 0;
  // The text of the symbolic link at path, not followed further. False,
  // with the reason in errno, when path is no link or cannot be read.
  virtual bool ReadSymlink(const std::string& path, std::string* target) = 0;

  // --- Network (IPv4 addresses in host byte order, 127.0.0.1 = 0x7F000001) ---
  // The address of a host: a dotted numeric address is parsed without
  // asking any name service; a name is looked up, which may block for as
  // long as the name service takes (callers that must not stall bound it,
  // os/udp_client.h). False when it cannot be.
  virtual bool ResolveHostIPv4(const std::string& host, uint32_t* address) = 0;
  // Sends one UDP datagram from a fresh socket, closed again afterwards.
  // False, with the reason in errno, when the socket cannot be opened or
  // the send is refused; delivery is not confirmed.
  virtual bool SendDatagram(uint32_t address, uint16_t port, std::string_view payload) = 0;
  // Opens a UDP socket for several datagrams. Null, with the reason in
  // errno, when it cannot be opened.
  virtual std::unique_ptr<DatagramSocket> OpenDatagramSocket() = 0;
  // Sends one datagram to the local (AF_UNIX) datagram socket at
  // socket_path; a path beginning with '@' names the abstract namespace.
  // False when the path is unusable or the send fails; never raises
  // SIGPIPE.
  virtual bool SendLocalDatagram(const std::string& socket_path, std::string_view payload) = 0;

  // --- Process and machine ---
  // Full file name of the running executable.
  virtual std::string ExecutablePath() = 0;
  // Command-line argument by index (0 is the program); empty when absent.
  virtual std::string ParamStr(int index) = 0;
  virtual std::string ComputerName() = 0;
  virtual bool DebuggerPresent() = 0;
  // Operating system name and release; false when it cannot be queried.
  virtual bool OsVersion(std::string* text) = 0;
  // False when the figures cannot be had.
  virtual bool MemoryStatus(SystemMemory* memory) = 0;
  // Size and free space of the file system holding path. Free is the space
  // the service's account may use. Blocks for as long as the file system
  // takes to answer, for good on a dead network mount (callers that must
  // not stall bound it, drives/drives.h).
  virtual DiskSpace DiskSpaceAt(const std::string& path) = 0;
  // Best effort; silent where the machine cannot sound.
  virtual void Beep(uint32_t frequency_hz, uint32_t duration_ms) = 0;
  // Runs a command line with the shell and waits for it. Its exit status;
  // -1 when it could not be run or did not exit normally.
  virtual int RunCommand(const std::string& command) = 0;
  // The value of the process's environment variable name; false when it
  // is not set.
  virtual bool GetVariable(const std::string& name, std::string* value) = 0;
  // Device and inode number of what the descriptor fd is open on (fstat);
  // false when fd is not open.
  virtual bool DescriptorIdentity(int fd, uint64_t* device, uint64_t* inode) = 0;
  // Writes the bytes to standard error in one write, so that a line is not
  // mixed with another thread's; a failure is ignored. Any thread.
  virtual void WriteStandardError(std::string_view data) = 0;

 private:
  // Whether a regular file stands at name, looked at through GetFileType;
  // false with errno ENOENT, ELOOP, EISDIR or EINVAL otherwise.
  bool RegularFileAt(const std::string& name, bool follow_links);
};

inline bool Env::RegularFileAt(const std::string& name, bool follow_links) {
  switch (GetFileType(name, follow_links)) {
    case FileType::kRegular:
      return true;
    case FileType::kMissing:
      errno = ENOENT;
      return false;
    case FileType::kSymlink:
      errno = ELOOP;
      return false;
    case FileType::kDirectory:
      errno = EISDIR;
      return false;
    case FileType::kOther:
      break;
  }
  errno = EINVAL;
  return false;
}

// The Linux implementation, one per process.
Env* DefaultEnv();

// The Env the system uses: the default one unless a test installed another.
Env* GetEnv();

// Installs env as the process-wide Env; nullptr restores the default.
void SetEnvForTesting(Env* env);

// Records the process's command line for Env::ParamStr.
void SetCommandLine(int argc, char** argv);

// Forwards every call to a target Env, so that a subclass can override
// only the calls it wants to change.
class EnvWrapper : public Env {
 public:
  explicit EnvWrapper(Env* target) : target_(target) {}
  Env* target() const { return target_; }

  TDateTime Now() override { return target_->Now(); }
  uint32_t TickCount() override { return target_->TickCount(); }
  void SleepMs(uint32_t ms) override { target_->SleepMs(ms); }
  bool WaitReadable(int fd, uint32_t timeout_ms) override {
    return target_->WaitReadable(fd, timeout_ms);
  }
  int WaitAnyReadable(const int* fds, size_t count, uint32_t timeout_ms) override {
    return target_->WaitAnyReadable(fds, count, timeout_ms);
  }
  int64_t UnixSeconds(TDateTime local) override { return target_->UnixSeconds(local); }
  std::unique_ptr<Waiter> NewWaiter() override { return target_->NewWaiter(); }
  int64_t UnixTimeMs() override { return target_->UnixTimeMs(); }
  TDateTime LocalTimeOf(int64_t unix_ms) override { return target_->LocalTimeOf(unix_ms); }
  const FormatSettings& Formats() override { return target_->Formats(); }
  bool FileExists(const std::string& name) override { return target_->FileExists(name); }
  bool DeleteFile(const std::string& name) override { return target_->DeleteFile(name); }
  bool AppendToFile(const std::string& name, std::string_view data) override {
    return target_->AppendToFile(name, data);
  }
  bool ReadFile(const std::string& name, std::string* contents) override {
    return target_->ReadFile(name, contents);
  }
  bool ReadFileAt(const std::string& name, uint64_t offset, size_t size,
                  std::string* data) override {
    return target_->ReadFileAt(name, offset, size, data);
  }
  bool ReplaceFile(const std::string& name, std::string_view data) override {
    return target_->ReplaceFile(name, data);
  }
  std::vector<std::string> FindFiles(const std::string& directory, const std::string& prefix,
                                     const std::string& extension) override {
    return target_->FindFiles(directory, prefix, extension);
  }
  bool SetCurrentDir(const std::string& directory) override {
    return target_->SetCurrentDir(directory);
  }
  FileType GetFileType(const std::string& path, bool follow_links) override {
    return target_->GetFileType(path, follow_links);
  }
  bool FileModifiedUnixMs(const std::string& name, int64_t* unix_ms) override {
    return target_->FileModifiedUnixMs(name, unix_ms);
  }
  bool CreateDirectory(const std::string& path) override { return target_->CreateDirectory(path); }
  bool RemoveTree(const std::string& path) override { return target_->RemoveTree(path); }
  bool CreateSymlink(const std::string& target, const std::string& link) override {
    return target_->CreateSymlink(target, link);
  }
  bool MayUseDirectory(const std::string& path, bool write) override {
    return target_->MayUseDirectory(path, write);
  }
  bool ReadOwnFileHead(const std::string& name, size_t max_bytes, std::string* contents) override {
    return target_->ReadOwnFileHead(name, max_bytes, contents);
  }
  PathRefusal ExamineOwnFile(const std::string& name) override {
    return target_->ExamineOwnFile(name);
  }
  bool ReplacePublishedFile(const std::string& name, std::string_view data) override {
    return target_->ReplacePublishedFile(name, data);
  }
  std::unique_ptr<FileLock> TryLockFile(const std::string& name) override {
    return target_->TryLockFile(name);
  }
  bool ReadSymlink(const std::string& path, std::string* target) override {
    return target_->ReadSymlink(path, target);
  }
  bool ResolveHostIPv4(const std::string& host, uint32_t* address) override {
    return target_->ResolveHostIPv4(host, address);
  }
  bool SendDatagram(uint32_t address, uint16_t port, std::string_view payload) override {
    return target_->SendDatagram(address, port, payload);
  }
  std::unique_ptr<DatagramSocket> OpenDatagramSocket() override {
    return target_->OpenDatagramSocket();
  }
  bool SendLocalDatagram(const std::string& socket_path, std::string_view payload) override {
    return target_->SendLocalDatagram(socket_path, payload);
  }
  std::string ExecutablePath() override { return target_->ExecutablePath(); }
  std::string ParamStr(int index) override { return target_->ParamStr(index); }
  std::string ComputerName() override { return target_->ComputerName(); }
  bool DebuggerPresent() override { return target_->DebuggerPresent(); }
  bool OsVersion(std::string* text) override { return target_->OsVersion(text); }
  bool MemoryStatus(SystemMemory* memory) override { return target_->MemoryStatus(memory); }
  DiskSpace DiskSpaceAt(const std::string& path) override { return target_->DiskSpaceAt(path); }
  void Beep(uint32_t frequency_hz, uint32_t duration_ms) override {
    target_->Beep(frequency_hz, duration_ms);
  }
  int RunCommand(const std::string& command) override { return target_->RunCommand(command); }
  bool GetVariable(const std::string& name, std::string* value) override {
    return target_->GetVariable(name, value);
  }
  bool DescriptorIdentity(int fd, uint64_t* device, uint64_t* inode) override {
    return target_->DescriptorIdentity(fd, device, inode);
  }
  void WriteStandardError(std::string_view data) override { target_->WriteStandardError(data); }

 private:
  Env* target_;
};

}  // namespace kelvra
