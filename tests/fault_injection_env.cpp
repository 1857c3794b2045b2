#include "tests/fault_injection_env.h"

#include <cerrno>
#include <new>

#include "common/errors.h"

namespace kelvra {
namespace testing_support {

FaultInjectionEnv::FaultInjectionEnv(Env* target) : EnvWrapper(target) {}

FaultInjectionEnv::~FaultInjectionEnv() {
  std::unique_lock<std::mutex> lock(mutex_);
  disk_space_hangs_ = false;
  resolver_hangs_ = false;
  changed_.notify_all();
  // A hung call still reads this object's state when it wakes.
  changed_.wait(lock, [this] { return hung_disk_space_ == 0 && hung_resolver_ == 0; });
}

void FaultInjectionEnv::FailAppends(int count, const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  append_faults_.push_back({count, name, ""});
}

void FaultInjectionEnv::FailReplaces(int count, const std::string& name,
                                     const std::string& raise_message) {
  std::lock_guard<std::mutex> lock(mutex_);
  replace_faults_.push_back({count, name, raise_message});
}

void FaultInjectionEnv::FailReads(int count, const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  read_faults_.push_back({count, name, ""});
}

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

bool FaultInjectionEnv::TakeCount(int* remaining) {
  if (*remaining == kAlways) return true;
  if (*remaining <= 0) return false;
  --*remaining;
  return true;
}

bool FaultInjectionEnv::TakeFault(std::vector<FileFault>* faults, const std::string& name,
                                  std::string* message) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (FileFault& fault : *faults) {
    const bool matches =
        name.size() >= fault.name.size() &&
        name.compare(name.size() - fault.name.size(), fault.name.size(), fault.name) == 0;
    if (matches && TakeCount(&fault.remaining)) {
      *message = fault.message;
      return true;
    }
  }
  return false;
}

void FaultInjectionEnv::BlockWhile(std::unique_lock<std::mutex>* lock, const bool* hanging,
                                   int* hung) {
  if (!*hanging) return;
  ++*hung;
  changed_.notify_all();
  changed_.wait(*lock, [hanging] { return !*hanging; });
  --*hung;
  changed_.notify_all();
}

bool FaultInjectionEnv::AppendToFile(const std::string& name, std::string_view data) {
  std::string message;
  if (TakeFault(&append_faults_, name, &message)) {
    errno = EIO;
    return false;
  }
  return EnvWrapper::AppendToFile(name, data);
}

bool FaultInjectionEnv::ReadFile(const std::string& name, std::string* contents) {
  std::string message;
  if (TakeFault(&read_faults_, name, &message)) {
    contents->clear();
    errno = EIO;
    return false;
  }
  return EnvWrapper::ReadFile(name, contents);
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

DiskSpace FaultInjectionEnv::DiskSpaceAt(const std::string& path) {
  Env* const target_env = target();
  {
    std::unique_lock<std::mutex> lock(mutex_);
    BlockWhile(&lock, &disk_space_hangs_, &hung_disk_space_);
  }
  // Only the target from here on: the destructor may run once the call woke.
  return target_env->DiskSpaceAt(path);
}

bool FaultInjectionEnv::ResolveHostIPv4(const std::string& host, uint32_t* address) {
  Env* const target_env = target();
  {
    std::unique_lock<std::mutex> lock(mutex_);
    BlockWhile(&lock, &resolver_hangs_, &hung_resolver_);
    if (TakeCount(&resolve_failures_)) return false;
  }
  return target_env->ResolveHostIPv4(host, address);
}

bool FaultInjectionEnv::SendDatagram(uint32_t address, uint16_t port, std::string_view payload) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (TakeCount(&send_failures_)) {
    errno = ECONNREFUSED;
    return false;
  }
  sent_.push_back({address, port, std::string(payload)});
  return true;
}

}  // namespace testing_support
}  // namespace kelvra
