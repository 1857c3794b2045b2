#pragma once
// An Env for tests that forwards to another Env and makes chosen calls fail
// or hang, as a full disk, a broken file, a stuck file system or a dead name
// server would. Faults are set per kind of call and can be limited to a
// number of calls and to files whose names end with a given text. Datagrams
// are recorded in memory and never sent.
//
// Safe to use from several threads. Hung calls block until the test releases
// them (or the object goes). A wait for a descriptor (WaitReadable) that a
// hung call will never make readable runs its whole time out at once on the
// target's clock (its SleepMs), so a fake clock moves by the timeout and the
// test need not wait: the first hung call not yet claimed by such a wait is
// taken to be the one waited for, which holds while the calls that bounded
// waits guard are made one at a time.

#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "os/env.h"

namespace kelvra {
namespace testing_support {

class FaultInjectionEnv : public EnvWrapper {
 public:
  // A count that never runs out.
  static constexpr int kAlways = -1;

  // One datagram handed to SendDatagram.
  struct Datagram {
    uint32_t address = 0;  // host byte order
    uint16_t port = 0;
    std::string payload;
    // 0 when sent by SendDatagram from a fresh socket; n when sent through
    // the n-th socket that OpenDatagramSocket opened.
    int socket = 0;
  };

  explicit FaultInjectionEnv(Env* target);
  // Releases every hung call and waits until all have returned.
  ~FaultInjectionEnv() override;
  FaultInjectionEnv(const FaultInjectionEnv&) = delete;
  FaultInjectionEnv& operator=(const FaultInjectionEnv&) = delete;

  // The next count appends (kAlways: every one) to files whose names end
  // with name ("" matches every file) answer false, leaving the file alone.
  void FailAppends(int count, const std::string& name = "");
  // The same for whole-file replacements (published files too). With a raise_message the call
  // raises EInOutError with that message instead of answering false.
  void FailReplaces(int count, const std::string& name = "", const std::string& raise_message = "");
  // The same for reads (also the bounded reads of the service's own files);
  // a failed read leaves *contents empty and sets errno to error.
  void FailReads(int count, const std::string& name = "", int error = EIO);
  // The next count sends answer false (errno ECONNREFUSED) and record nothing.
  void FailSends(int count);
  // The next count resolutions answer false.
  void FailResolves(int count);
  // MayUseDirectory answers false for directories whose paths end with
  // path: for writing only, or with reading_too for every use (as a
  // read-only mount or missing permissions would).
  void DenyDirectory(const std::string& path, bool reading_too = false);
  // Formats raises std::bad_alloc, as if memory had run out, while set.
  void FailFormats(bool fail);
  // Drops every fault set above (hangs stay as they are).
  void ClearFaults();

  // While hanging, DiskSpaceAt blocks until ReleaseDiskSpace.
  void HangDiskSpace();
  void ReleaseDiskSpace();
  // While hanging, ResolveHostIPv4 blocks until ReleaseResolver.
  void HangResolver();
  void ReleaseResolver();
  // Blocks until at least count calls are hung in DiskSpaceAt, or in
  // ResolveHostIPv4.
  void WaitForHungDiskSpace(int count = 1);
  void WaitForHungResolver(int count = 1);

  // How many sockets OpenDatagramSocket has opened.
  int SocketsOpened() const;
  // How many calls of ResolveHostIPv4 have been made, hung ones included.
  int ResolveCalls() const;
  // How many calls of DiskSpaceAt have been made, hung ones included.
  int DiskSpaceCalls() const;

  // The datagrams sent so far, oldest first.
  std::vector<Datagram> SentDatagrams() const;
  // Just their payloads.
  std::vector<std::string> SentPayloads() const;
  void ClearSentDatagrams();

  bool AppendToFile(const std::string& name, std::string_view data) override;
  bool ReadFile(const std::string& name, std::string* contents) override;
  bool ReplaceFile(const std::string& name, std::string_view data) override;
  // Read and replacement faults apply to these as well.
  bool ReadOwnFileHead(const std::string& name, size_t max_bytes, std::string* contents) override;
  bool ReplacePublishedFile(const std::string& name, std::string_view data) override;
  bool MayUseDirectory(const std::string& path, bool write) override;
  const FormatSettings& Formats() override;
  DiskSpace DiskSpaceAt(const std::string& path) override;
  bool ResolveHostIPv4(const std::string& host, uint32_t* address) override;
  bool SendDatagram(uint32_t address, uint16_t port, std::string_view payload) override;
  std::unique_ptr<DatagramSocket> OpenDatagramSocket() override;
  bool WaitReadable(int fd, uint32_t timeout_ms) override;

 private:
  class RecordingSocket;
  // Records one datagram, or fails it while sends are set to fail.
  bool Record(uint32_t address, uint16_t port, std::string_view payload, int socket);
  struct FileFault {
    int remaining;        // kAlways or calls left
    std::string name;     // suffix of the names it applies to
    std::string message;  // raise EInOutError with it instead of failing
    int error = EIO;      // errno of the failed call
  };
  // Takes one call from the first fault matching name; false when none does.
  // *error, when given, receives the fault's errno.
  bool TakeFault(std::vector<FileFault>* faults, const std::string& name, std::string* message,
                 int* error = nullptr);
  static bool TakeCount(int* remaining);
  // Blocks while *hanging, counting the call in *hung.
  void BlockWhile(std::unique_lock<std::mutex>* lock, const bool* hanging, int* hung);

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<FileFault> append_faults_;
  std::vector<FileFault> replace_faults_;
  std::vector<FileFault> read_faults_;
  struct DirectoryDenial {
    std::string path;  // suffix of the paths it applies to
    bool reading_too;
  };
  std::vector<DirectoryDenial> directory_denials_;
  int send_failures_ = 0;
  int resolve_failures_ = 0;
  bool fail_formats_ = false;
  bool disk_space_hangs_ = false;
  bool resolver_hangs_ = false;
  int hung_disk_space_ = 0;
  int hung_resolver_ = 0;
  // Hung calls by serial number, each with whether a wait has claimed it.
  std::vector<std::pair<int, bool>> hung_calls_;
  int hung_serial_ = 0;
  int sockets_opened_ = 0;
  int resolve_calls_ = 0;
  int disk_space_calls_ = 0;
  std::vector<Datagram> sent_;
};

}  // namespace testing_support
}  // namespace kelvra
