/*
 * Forwards each Env call to a target Env, first checking faults set by the test under one mutex.
 * File faults are kept per kind of call: each matches names by suffix and counts down with
 * TakeCount. Disk space and resolver calls can be parked in BlockWhile on the condition variable
 * changed_. That same variable also wakes the WaitForHung helpers, the destructor and the
 * hung-call claims made by WaitReadable. Datagrams from SendDatagram and from RecordingSocket both
 * pass through Record, which keeps them in memory.
 */
#include "tests/fault_injection_env.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <new>

#include "common/errors.h"

namespace kelvra {
namespace testing_support {

FaultInjectionEnv::FaultInjectionEnv(Env* target) : EnvWrapper(target) {}

// Clearing both hang flags lets every parked call leave BlockWhile. The wait below can finish
// because BlockWhile notifies again after each call decrements its hung count.
FaultInjectionEnv::~FaultInjectionEnv() {
  std::unique_lock<std::mutex> lock(mutex_);
  disk_space_hangs_ = false;
  resolver_hangs_ = false;
  changed_.notify_all();
  // A hung call still reads this object's state when it wakes.
  changed_.wait(lock, [this] { return hung_disk_space_ == 0 && hung_resolver_ == 0; });
}

// The message is left empty: AppendToFile never throws and only fails with EIO.
void FaultInjectionEnv::FailAppends(int count, const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  append_faults_.push_back({count, name, ""});
}

void FaultInjectionEnv::FailReplaces(int count, const std::string& name,
                                     const std::string& raise_message) {
  std::lock_guard<std::mutex> lock(mutex_);
  replace_faults_.push_back({count, name, raise_message});
}

void FaultInjectionEnv::FailReads(int count, const std::string& name, int error) {
  std::lock_guard<std::mutex> lock(mutex_);
  read_faults_.push_back({count, name, "", error});
}

// This replaces any earlier count rather than adding to it. kAlways fails every send until
// ClearFaults.
void FaultInjectionEnv::FailSends(int count) {
  std::lock_guard<std::mutex> lock(mutex_);
  send_failures_ = count;
}

void FaultInjectionEnv::FailResolves(int count) {
  std::lock_guard<std::mutex> lock(mutex_);
  resolve_failures_ = count;
}

void FaultInjectionEnv::DenyDirectory(const std::string& path, bool reading_too) {
  std::lock_guard<std::mutex> lock(mutex_);
  directory_denials_.push_back({path, reading_too});
}

void FaultInjectionEnv::FailFormats(bool fail) {
  std::lock_guard<std::mutex> lock(mutex_);
  fail_formats_ = fail;
}

// The hang flags are not touched, so calls that are already blocked stay blocked.
void FaultInjectionEnv::ClearFaults() {
  std::lock_guard<std::mutex> lock(mutex_);
  append_faults_.clear();
  replace_faults_.clear();
  read_faults_.clear();
  directory_denials_.clear();
  send_failures_ = 0;
  resolve_failures_ = 0;
  fail_formats_ = false;
}

void FaultInjectionEnv::HangDiskSpace() {
  std::lock_guard<std::mutex> lock(mutex_);
  disk_space_hangs_ = true;
}

void FaultInjectionEnv::ReleaseDiskSpace() {
  std::lock_guard<std::mutex> lock(mutex_);
  disk_space_hangs_ = false;
  changed_.notify_all();
}

void FaultInjectionEnv::HangResolver() {
  std::lock_guard<std::mutex> lock(mutex_);
  resolver_hangs_ = true;
}

void FaultInjectionEnv::ReleaseResolver() {
  std::lock_guard<std::mutex> lock(mutex_);
  resolver_hangs_ = false;
  changed_.notify_all();
}

// count is a threshold, not an exact number. BlockWhile notifies after each increment, so this
// wakes once enough calls are parked.
void FaultInjectionEnv::WaitForHungDiskSpace(int count) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [&] { return hung_disk_space_ >= count; });
}

void FaultInjectionEnv::WaitForHungResolver(int count) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [&] { return hung_resolver_ >= count; });
}

std::vector<FaultInjectionEnv::Datagram> FaultInjectionEnv::SentDatagrams() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return sent_;
}

std::vector<std::string> FaultInjectionEnv::SentPayloads() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> payloads;
  for (const Datagram& d : sent_) payloads.push_back(d.payload);
  return payloads;
}

void FaultInjectionEnv::ClearSentDatagrams() {
  std::lock_guard<std::mutex> lock(mutex_);
  sent_.clear();
}

// kAlways is never used up. Otherwise the count drops once per call until it reaches zero: a count
// of 2 gives true, then true, then false.
bool FaultInjectionEnv::TakeCount(int* remaining) {
  if (*remaining == kAlways) return true;
  if (*remaining <= 0) return false;
  --*remaining;
  return true;
}

// Faults are checked in the order they were added. The first one that matches the name and still
// has calls left is used, so an exhausted earlier fault lets later ones apply.
bool FaultInjectionEnv::TakeFault(std::vector<FileFault>* faults, const std::string& name,
                                  std::string* message, int* error) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (FileFault& fault : *faults) {
    // The match is a plain text suffix. A fault named "a.txt" hits "dir/a.txt" and also "xa.txt",
    // and an empty fault name matches every file.
    const bool matches =
        name.size() >= fault.name.size() &&
        name.compare(name.size() - fault.name.size(), fault.name.size(), fault.name) == 0;
    if (matches && TakeCount(&fault.remaining)) {
      *message = fault.message;
      if (error != nullptr) *error = fault.error;
      return true;
    }
  }
  return false;
}

// The caller must hold the lock. Each parked call is listed in hung_calls_ under a new serial so
// WaitReadable can claim it. The entry is later removed by serial, not position, because calls may
// be released in any order. The first notify wakes WaitForHung, and the last lets the destructor
// see the count drop.
void FaultInjectionEnv::BlockWhile(std::unique_lock<std::mutex>* lock, const bool* hanging,
                                   int* hung) {
  if (!*hanging) return;
  ++*hung;
  const int serial = ++hung_serial_;
  hung_calls_.emplace_back(serial, false);
  changed_.notify_all();
  changed_.wait(*lock, [hanging] { return !*hanging; });
  --*hung;
  hung_calls_.erase(std::find_if(hung_calls_.begin(), hung_calls_.end(),
                                 [serial](const auto& call) { return call.first == serial; }));
  changed_.notify_all();
}

// A descriptor that is already readable wins straight away. Otherwise the first unclaimed hung
// call is claimed, and the full timeout is slept on the target's clock before returning false. If
// neither holds, the loop polls for one real millisecond and retries. This lets a call that is
// still on its way either finish or become hung.
bool FaultInjectionEnv::WaitReadable(int fd, uint32_t timeout_ms) {
  for (;;) {
    pollfd entry{fd, POLLIN, 0};
    if (::poll(&entry, 1, 0) > 0) return true;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto unclaimed = std::find_if(hung_calls_.begin(), hung_calls_.end(),
                                    [](const auto& call) { return !call.second; });
      if (unclaimed != hung_calls_.end()) {
        unclaimed->second = true;
        break;
      }
    }
    // The call waited for is still on its way: to its end or into a hang.
    ::poll(&entry, 1, 1);
  }
  SleepMs(timeout_ms);
  return false;
}

// Each socket carries the serial OpenDatagramSocket gave it, so Record can tag its datagrams. env_
// is not owned.
class FaultInjectionEnv::RecordingSocket final : public DatagramSocket {
 public:
  RecordingSocket(FaultInjectionEnv* env, int serial) : env_(env), serial_(serial) {}
  bool SendTo(uint32_t address, uint16_t port, std::string_view payload) override {
    return env_->Record(address, port, payload, serial_);
  }

 private:
  FaultInjectionEnv* env_;
  int serial_;
};

// Serials start at 1 because of the pre-increment, which leaves 0 for plain SendDatagram calls.
std::unique_ptr<DatagramSocket> FaultInjectionEnv::OpenDatagramSocket() {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::make_unique<RecordingSocket>(this, ++sockets_opened_);
}

int FaultInjectionEnv::SocketsOpened() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return sockets_opened_;
}

int FaultInjectionEnv::ResolveCalls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return resolve_calls_;
}

int FaultInjectionEnv::DiskSpaceCalls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return disk_space_calls_;
}

// The target file is never touched on a fault, and the fault's message is ignored here.
bool FaultInjectionEnv::AppendToFile(const std::string& name, std::string_view data) {
  std::string message;
  if (TakeFault(&append_faults_, name, &message)) {
    errno = EIO;
    return false;
  }
  return EnvWrapper::AppendToFile(name, data);
}

// error starts as EIO but is overwritten with the matched fault's errno.
bool FaultInjectionEnv::ReadFile(const std::string& name, std::string* contents) {
  std::string message;
  int error = EIO;
  if (TakeFault(&read_faults_, name, &message, &error)) {
    contents->clear();
    errno = error;
    return false;
  }
  return EnvWrapper::ReadFile(name, contents);
}

bool FaultInjectionEnv::ReadOwnFileHead(const std::string& name, size_t max_bytes,
                                        std::string* contents) {
  std::string message;
  int error = EIO;
  if (TakeFault(&read_faults_, name, &message, &error)) {
    contents->clear();
    errno = error;
    return false;
  }
  return EnvWrapper::ReadOwnFileHead(name, max_bytes, contents);
}

// This shares replace_faults_ with ReplaceFile, so a counted fault is used up by calls to either.
// A non-empty message throws instead of setting ENOSPC.
bool FaultInjectionEnv::ReplacePublishedFile(const std::string& name, std::string_view data) {
  std::string message;
  if (TakeFault(&replace_faults_, name, &message)) {
    if (!message.empty()) throw EInOutError(message);
    errno = ENOSPC;
    return false;
  }
  return EnvWrapper::ReplacePublishedFile(name, data);
}

bool FaultInjectionEnv::ReplaceFile(const std::string& name, std::string_view data) {
  std::string message;
  if (TakeFault(&replace_faults_, name, &message)) {
    if (!message.empty()) throw EInOutError(message);
    errno = ENOSPC;
    return false;
  }
  return EnvWrapper::ReplaceFile(name, data);
}

// Writes are always refused for a matching path, but reads only when reading_too is set. The lock
// is released before forwarding to the target.
bool FaultInjectionEnv::MayUseDirectory(const std::string& path, bool write) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const DirectoryDenial& denial : directory_denials_) {
      const bool matches =
          path.size() >= denial.path.size() &&
          path.compare(path.size() - denial.path.size(), denial.path.size(), denial.path) == 0;
      if (matches && (write || denial.reading_too)) return false;
    }
  }
  return EnvWrapper::MayUseDirectory(path, write);
}

const FormatSettings& FaultInjectionEnv::Formats() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (fail_formats_) throw std::bad_alloc();
  }
  return EnvWrapper::Formats();
}

// The call is counted before it can block, so hung calls appear in DiskSpaceCalls.
DiskSpace FaultInjectionEnv::DiskSpaceAt(const std::string& path) {
  Env* const target_env = target();
  {
    std::unique_lock<std::mutex> lock(mutex_);
    ++disk_space_calls_;
    BlockWhile(&lock, &disk_space_hangs_, &hung_disk_space_);
  }
  // Only the target from here on: the destructor may run once the call woke.
  return target_env->DiskSpaceAt(path);
}

// The failure count is only consumed after any hang is released. A released call can therefore
// still fail, and it leaves *address untouched.
bool FaultInjectionEnv::ResolveHostIPv4(const std::string& host, uint32_t* address) {
  Env* const target_env = target();
  {
    std::unique_lock<std::mutex> lock(mutex_);
    ++resolve_calls_;
    BlockWhile(&lock, &resolver_hangs_, &hung_resolver_);
    if (TakeCount(&resolve_failures_)) return false;
  }
  return target_env->ResolveHostIPv4(host, address);
}

bool FaultInjectionEnv::SendDatagram(uint32_t address, uint16_t port, std::string_view payload) {
  return Record(address, port, payload, 0);
}

// A refused send still uses up one failure and records nothing.
bool FaultInjectionEnv::Record(uint32_t address, uint16_t port, std::string_view payload,
                               int socket) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (TakeCount(&send_failures_)) {
    errno = ECONNREFUSED;
    return false;
  }
  sent_.push_back({address, port, std::string(payload), socket});
  return true;
}

}  // namespace testing_support
}  // namespace kelvra
