/*
 * Implements the test helpers: a temporary directory, a FakeEnv and the KelvraTest fixture. The
 * FakeEnv clock moves only through SleepMs, AdvanceTo, SetClock, SetZoneOffset or the end of a
 * fake wait. FakeEnv keeps now as local time and derives Unix time from it through
 * zone_offset_seconds; ticks move with SleepMs and AdvanceTo but not with SetClock or
 * SetZoneOffset. A FakeWaiter lets the test's wait_hook act while a wait runs, then decides
 * whether the wait ended by a wake, a clock setting or its time limit. KelvraTest installs the
 * fake env and resets process-wide state before each test, and undoes this afterwards.
 */
#include "tests/test_support.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "monitor/drives.h"
#include "monitor/settings.h"
#include "support/global_settings.h"
#include "support/syslog_sender.h"

namespace kelvra {
namespace testing_support {

ScopedTempDir::ScopedTempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string templ = std::string(base && *base ? base : "/tmp") + "/kelvra-test-XXXXXX";
  // mkdtemp replaces the XXXXXX in place and creates the directory. A constructor cannot report
  // failure, so the run aborts instead.
  if (::mkdtemp(templ.data()) == nullptr) std::abort();
  path_ = templ;
}

ScopedTempDir::~ScopedTempDir() {
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ignored);
}

// Address and port are ignored; only the payload is kept, in send order.
bool FakeEnv::SendDatagram(uint32_t, uint16_t, std::string_view payload) {
  std::lock_guard<std::mutex> lock(datagrams_mutex_);
  datagrams_.emplace_back(payload);
  return true;
}

std::unique_ptr<DatagramSocket> FakeEnv::OpenDatagramSocket() {
  class RecordingSocket final : public DatagramSocket {
   public:
    // The socket holds a plain pointer to the FakeEnv, so it must not outlive it. Its sends land
    // in the same list as SendDatagram's.
    explicit RecordingSocket(FakeEnv* env) : env_(env) {}
    bool SendTo(uint32_t address, uint16_t port, std::string_view payload) override {
      return env_->SendDatagram(address, port, payload);
    }

   private:
    FakeEnv* env_;
  };
  return std::make_unique<RecordingSocket>(this);
}

std::vector<std::string> FakeEnv::SentPayloads() const {
  std::lock_guard<std::mutex> lock(datagrams_mutex_);
  // Returns a copy taken under the lock, so the caller can read it while other threads keep
  // logging.
  return datagrams_;
}

// Calls the fake does not override go to the real environment through EnvWrapper. The start time
// is the one the syslog and CSV tests expect.
FakeEnv::FakeEnv() : EnvWrapper(DefaultEnv()) {
  SetNow(2017, 4, 18, 15, 38, 2);
  // The machine has 8 GiB of physical memory with 6 GiB free, a 10 GiB page file with 8 GiB free,
  // and a 47-bit virtual space less 64 MiB.
  memory.MemoryLoad = 40;
  memory.TotalPhys = 8ULL << 30;
  memory.AvailPhys = 6ULL << 30;
  memory.TotalPageFile = 10ULL << 30;
  memory.AvailPageFile = 8ULL << 30;
  memory.TotalVirtual = 1ULL << 47;
  memory.AvailVirtual = (1ULL << 47) - (64ULL << 20);
}

void FakeEnv::SleepMs(uint32_t ms) {
  now += ms / kMsPerDay;
  ticks += ms;
  slept_ms += ms;
  // The hook runs after the clock has moved, so it sees the new time.
  if (sleep_hook) sleep_hook(ms);
}

namespace {

class FakeWaiter final : public Waiter {
 public:
  explicit FakeWaiter(FakeEnv* env) : env_(env) {}

  WakeReason Wait(int64_t timeout_ms) override {
    // A wake that came before the wait ends it at once, and the wait is not counted in waits.
    if (woken_.exchange(false)) return WakeReason::kWoken;
    ++env_->waits;
    const TDateTime end = timeout_ms < 0 ? FakeEnv::kEndless
                                         : env_->now + static_cast<double>(timeout_ms) / kMsPerDay;
    // The offset is kept to spot a SetZoneOffset made by the hook.
    const int64_t offset = env_->zone_offset_seconds;
    // The flag is cleared first, so only a SetClock made during this wait's hook ends it.
    env_->clock_set = false;
    if (env_->wait_hook) env_->wait_hook(end);
    // A wake from the hook wins over a clock setting made in the same hook.
    if (woken_.exchange(false)) return WakeReason::kWoken;
    if (env_->clock_set) {
      env_->clock_set = false;
      return WakeReason::kClockSet;
    }
    // Without a time limit there is no end to move the clock to, so a wait the hook did not end
    // throws.
    if (timeout_ms < 0) throw std::runtime_error("an endless wait that nothing ended");
    // The time limit is a moment, not a local time: a zone change during
    // the wait moves its local end along.
    env_->AdvanceTo(end + static_cast<double>(env_->zone_offset_seconds - offset) / 86400.0);
    return WakeReason::kTimeLimit;
  }

  // woken_ is atomic so that Wake can be called from another thread while a wait runs.
  void Wake() override { woken_ = true; }

 private:
  FakeEnv* env_;
  std::atomic<bool> woken_{false};
};

}  // namespace

std::unique_ptr<Waiter> FakeEnv::NewWaiter() { return std::make_unique<FakeWaiter>(this); }

void FakeEnv::AdvanceTo(TDateTime moment) {
  // The clock never moves back here: a moment at or before now changes neither now nor ticks.
  // Example: moving forward half a day adds 43,200,000 ticks.
  if (moment <= now) return;
  ticks += static_cast<uint32_t>(std::llround((moment - now) * kMsPerDay));
  now = moment;
}

void FakeEnv::SetClock(TDateTime moment) {
  // Unlike AdvanceTo, this may move the clock back, and it leaves ticks alone. clock_set makes a
  // running FakeWaiter end with kClockSet.
  now = moment;
  clock_set = true;
}

namespace {
constexpr double kUnixEpochDay = 25569;  // 1 January 1970
}  // namespace

int64_t FakeEnv::UnixTimeMs() {
  // Example: now at 25569.5, noon local time on 1 January 1970, with an offset of 3600 gives
  // 43,200,000 - 3,600,000 = 39,600,000 ms.
  return std::llround((now - kUnixEpochDay) * kMsPerDay) - zone_offset_seconds * 1000;
}

TDateTime FakeEnv::LocalTimeOf(int64_t unix_ms) {
  // This is the inverse of UnixTimeMs: the offset is added back to get local time.
  return kUnixEpochDay + static_cast<double>(unix_ms + zone_offset_seconds * 1000) / kMsPerDay;
}

void FakeEnv::SetZoneOffset(int64_t seconds_east_of_utc) {
  // Example: going from offset 0 to 7200 moves now two hours ahead while UnixTimeMs stays the
  // same.
  now += static_cast<double>(seconds_east_of_utc - zone_offset_seconds) / 86400.0;
  zone_offset_seconds = seconds_east_of_utc;
}

std::string FakeEnv::ParamStr(int index) {
  // Index 0 is the program itself, and 1 to params.size() pick params[index - 1], so ParamStr(1)
  // is params[0]. Any other index gives an empty string.
  if (index == 0) return executable_path;
  if (index < 0 || static_cast<size_t>(index) > params.size()) return {};
  return params[static_cast<size_t>(index) - 1];
}

bool FakeEnv::MemoryStatus(SystemMemory* out) {
  // When memory_ok is false, the call fails and out is left untouched.
  if (!memory_ok) return false;
  *out = memory;
  return true;
}

DiskSpace FakeEnv::DiskSpaceAt(const std::string& path) {
  // Only an exact path match in disks is faked; any other path asks the real machine.
  auto it = disks.find(path);
  if (it != disks.end()) return it->second;
  return EnvWrapper::DiskSpaceAt(path);
}

bool FakeEnv::FileModifiedUnixMs(const std::string& name, int64_t* unix_ms) {
  // Existence is checked on the real file system without following links, so a link whose target
  // is gone still counts as present.
  if (EnvWrapper::GetFileType(name, /*follow_links=*/false) == FileType::kMissing) {
    errno = ENOENT;
    return false;
  }
  const auto it = file_modified_ms.find(name);
  *unix_ms = it != file_modified_ms.end() ? it->second : UnixTimeMs();
  return true;
}

void FakeEnv::SetNow(int year, int month, int day, int hour, int minute, int second, int ms) {
  now = EncodeDateTime(year, month, day, hour, minute, second, ms);
}

void KelvraTest::SetUp() {
  char buffer[4096];
  // Falls back to "/" when getcwd fails, for example on a path longer than the buffer.
  saved_cwd_ = ::getcwd(buffer, sizeof buffer) ? buffer : "/";
  // Putting the executable inside the temp directory makes that directory the program directory
  // for the test's files.
  env_.executable_path = dir_.path() + "/kelvra";
  SetEnvForTesting(&env_);
  ResetGlobalSettingsForTesting();
  ResetSettingsForTesting();
  ResetSyslogSenderForTesting();
  ResetDriveProblemsForTesting();
  // Changing directory last makes relative file names used by the code under test land in the temp
  // directory.
  ASSERT_EQ(::chdir(dir_.path().c_str()), 0);
}

void KelvraTest::TearDown() {
  SetEnvForTesting(nullptr);
  ResetGlobalSettingsForTesting();
  ResetSettingsForTesting();
  // Restoring the directory before dir_ is destroyed moves the process out of the directory being
  // removed. If that fails, the run aborts rather than running later tests in a deleted directory.
  if (::chdir(saved_cwd_.c_str()) != 0) std::abort();
}

std::string ReadFileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  // On a missing file the stream has nothing to copy, so the result is empty.
  out << in.rdbuf();
  return out.str();
}

bool BindUdpWithRetry(int fd, const std::string& address, int port, std::string* error) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<uint16_t>(port));
  ::inet_pton(AF_INET, address.c_str(), &sa.sin_addr);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  for (;;) {
    // Only EADDRINUSE is retried, every 20 ms until the deadline. Any other failure, such as a
    // refused privileged port, returns at once with the reason.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) return true;
    if (errno != EADDRINUSE || std::chrono::steady_clock::now() > deadline) {
      *error = "cannot bind " + address + ":" + std::to_string(port) + ": " + std::strerror(errno);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::vector<CsvRecord> ParseCsvLog(const std::string& text) {
  std::vector<CsvRecord> records;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    // A last line without CRLF runs to the end of the text; start then passes the size and the
    // loop stops.
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 2;
    // time,"[time.ms]","tag",code,"message"
    size_t comma = 0;
    // Skips the time, the bracketed time and the tag, leaving comma at the code. Example:
    // 15:38:02,"[15:38:02.000]","WOLTRAX   ",50001,"busy" gives code 50001 and message busy.
    for (int field = 0; field < 3; ++field) comma = line.find(',', comma) + 1;
    const size_t code_end = line.find(',', comma);
    // code_end + 2 skips the comma and the opening quote, and the length leaves out the closing
    // quote.
    records.push_back({line.substr(comma, code_end - comma),
                       line.substr(code_end + 2, line.size() - code_end - 3)});
  }
  return records;
}

std::string KelvraTest::ReadProgramFile(const std::string& name) const {
  return ReadFileText(ProgramPath(name));
}

void KelvraTest::WriteProgramFile(const std::string& name, const std::string& contents) const {
  std::ofstream out(ProgramPath(name), std::ios::binary | std::ios::trunc);
  out << contents;
}

bool KelvraTest::ProgramFileExists(const std::string& name) const {
  return std::filesystem::exists(ProgramPath(name));
}

}  // namespace testing_support
}  // namespace kelvra
