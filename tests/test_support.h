#pragma once
// Test helpers: a fake Env with a clock that moves only when the test (or a
// sleep) moves it, scoped temp directories, and a fixture that gives every
// test fresh process-wide records inside its own program directory.

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "os/env.h"

namespace kelvra {
namespace testing_support {

// A real directory under the system temp directory, removed with all it
// holds when the object goes.
class ScopedTempDir {
 public:
  ScopedTempDir();
  ~ScopedTempDir();
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;
  // The directory's path, without a trailing slash.
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Forwards files to the real machine, fakes the clock and machine facts.
// UDP datagrams are recorded, never sent.
class FakeEnv : public EnvWrapper {
 public:
  FakeEnv();

  // Clock: SleepMs moves it forward and calls the sleep hook afterwards.
  // now is the local time; the Unix time is now less the zone offset, to
  // the nearest millisecond.
  TDateTime Now() override { return now; }
  int64_t UnixTimeMs() override;
  TDateTime LocalTimeOf(int64_t unix_ms) override;
  uint32_t TickCount() override { return ticks; }
  void SleepMs(uint32_t ms) override;
  // A wait calls wait_hook with the moment it would end (kEndless without a
  // limit); the hook may move the clock up to then (AdvanceTo), set it
  // (SetClock) or wake the waiter (e.g. by posting a request). A wait that
  // nothing ended moves the clock to its end; an endless one throws.
  std::unique_ptr<Waiter> NewWaiter() override;
  const FormatSettings& Formats() override { return formats; }
  std::string ExecutablePath() override { return executable_path; }
  std::string ParamStr(int index) override;
  std::string ComputerName() override { return computer_name; }
  bool DebuggerPresent() override { return false; }
  bool OsVersion(std::string* text) override {
    *text = "Linux test";
    return true;
  }
  bool MemoryStatus(SystemMemory* memory) override;
  DiskSpace DiskSpaceAt(const std::string& path) override;
  // A file's modification time is a reading of the clock, so it is faked
  // too: the time file_modified_ms names for it, else the fake clock's
  // present (a file the test wrote counts as written just now). False, with
  // errno ENOENT, when nothing stands at name on the machine.
  bool FileModifiedUnixMs(const std::string& name, int64_t* unix_ms) override;
  void Beep(uint32_t frequency_hz, uint32_t duration_ms) override {
    beeps.push_back({frequency_hz, duration_ms});
  }
  bool SendDatagram(uint32_t address, uint16_t port, std::string_view payload) override;
  // A socket whose sends are recorded as SendDatagram's are.
  std::unique_ptr<DatagramSocket> OpenDatagramSocket() override;
  // Payloads of the datagrams sent so far, oldest first.
  std::vector<std::string> SentPayloads() const;

  void SetNow(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
              int ms = 0);
  // Moves the clock and the tick counter forward to moment.
  void AdvanceTo(TDateTime moment);
  // Sets the wall clock as an administrator would: the running wait ends.
  void SetClock(TDateTime moment);
  // Changes the zone (or summer time) as the machine's zone file would: the
  // moment stays, local time moves by the change of the offset, and a
  // running wait goes on to the same moment.
  void SetZoneOffset(int64_t seconds_east_of_utc);

  static constexpr TDateTime kEndless = std::numeric_limits<double>::infinity();

  TDateTime now = 0;
  int64_t zone_offset_seconds = 0;  // local time minus UTC
  uint32_t ticks = 0;
  uint64_t slept_ms = 0;
  FormatSettings formats;
  std::string executable_path = "/opt/kelvra/kelvra";
  std::vector<std::string> params;  // arguments after the program name
  std::string computer_name = "SRV1";
  bool memory_ok = true;
  SystemMemory memory;
  // Disk space by path; a path not listed goes to the real machine.
  std::map<std::string, DiskSpace> disks;
  // Modification times (Unix ms) by file name, as the code asks for them.
  std::map<std::string, int64_t> file_modified_ms;
  std::vector<std::pair<uint32_t, uint32_t>> beeps;
  std::function<void(uint32_t ms)> sleep_hook;
  std::function<void(TDateTime end)> wait_hook;
  uint64_t waits = 0;  // waits begun (a wake already waiting does not count)
  bool clock_set = false;

 private:
  mutable std::mutex datagrams_mutex_;  // the service thread logs too
  std::vector<std::string> datagrams_;
};

// Installs a FakeEnv, makes a temp program directory current (with the
// executable's path inside it) and resets the process-wide records.
class KelvraTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Reads a file of the program directory; empty when missing.
  std::string ReadProgramFile(const std::string& name) const;
  void WriteProgramFile(const std::string& name, const std::string& contents) const;
  bool ProgramFileExists(const std::string& name) const;
  std::string ProgramPath(const std::string& name) const { return dir_.path() + "/" + name; }

  FakeEnv env_;
  ScopedTempDir dir_;

 private:
  std::string saved_cwd_;
};

// Reads a whole file; empty when missing.
std::string ReadFileText(const std::string& path);

// Binds a UDP socket to a loopback address and port. Tests that run at the
// same time in other processes may hold the same address for a moment, so a
// busy address is retried for up to 15 s. False, with the reason, otherwise.
bool BindUdpWithRetry(int fd, const std::string& address, int port, std::string* error);

// Code and message of each line of a daily CSV log text.
struct CsvRecord {
  std::string code;
  std::string message;
};
std::vector<CsvRecord> ParseCsvLog(const std::string& text);

}  // namespace testing_support
}  // namespace kelvra
