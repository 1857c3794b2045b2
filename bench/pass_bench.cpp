// One check pass as the service runs it (the pass, without its one-second
// pause, and the line announcing the next check) against its floor: the
// fewest system calls that do the pass's necessary work. The floor makes
// one statvfs on a kept thread of its own, waited for with a deadline (the
// service may not hang on a dead mount), encodes the same picture with
// bare libjpeg, reads the day ring and the daily averages (every pass
// begins with them, so that an edit between passes is taken in), writes
// the four files the pass writes (scratch, daily averages, ring, chart)
// each as a temp file renamed over the old one, appends each of the pass's
// CSV lines with its own open, write and close (so that a file rotated or
// removed between lines stays safe, as in the pass), and sends the pass's
// datagrams, the 71003 line's included, through one socket. Files are read
// and appended to as the service must reach its own files: opened beneath
// the program directory without following a link or crossing a mount
// (openat2), and taken only when a regular file with one link (one look at
// the opened file); a file is replaced only where nothing or a regular file
// stands (one look before).
//
// Pass and floor alternate, each pair on the same files at the same moment
// of a fake clock that moves five minutes per pair, so that the chart
// scrolls and the day changes as in service; a pair's ratio is thus free of
// what the machine did meanwhile (disk write-back above all). Both are
// timed in CPU time of the thread (user and system) and in wall time, on
// tmpfs and on the disk. The counters are the means over the pairs and the
// median of the pairs' ratios.
//
// The same pairs run once more with every opt-in report on (usage alert,
// both forecasts with their alerts, metrics file and status page); the
// floor then also writes the metrics file, the page and its summary as the
// pass wrote them. Apart, the cost of building the status page and of the
// hourly forecast over a full day ring.

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/history_seed.h"
#include "drives/drives.h"
#include "graphics/canvas.h"
#include "graphics/jpeg_encoder.h"
#include "history/history_store.h"
#include "identity/global_settings.h"
#include "os/env.h"
#include "os/memory_tuning.h"
#include "outlook/fill_forecast.h"
#include "outlook/hourly_forecast.h"
#include "outlook/usage_alerts.h"
#include "pass/check_pass.h"
#include "pass/watched_drive.h"
#include "publish/metrics_file.h"
#include "publish/status_page.h"
#include "publish/usage_chart.h"
#include "report/event_log.h"
#include "report/syslog_sender.h"
#include "settings/settings.h"
#include "text/text_helpers.h"

namespace kelvra {
namespace {

constexpr double kFiveMinutes = 1.0 / 288.0;
constexpr int kPairs = 288;  // one day of passes
constexpr long kTmpfsMagic = 0x01021994;

// The real machine, with a wall clock that moves only when told and
// without the pass's one-second pause.
class FakeClockEnv : public EnvWrapper {
 public:
  FakeClockEnv(std::string executable, TDateTime start)
      : EnvWrapper(DefaultEnv()), executable_(std::move(executable)), now_(start) {}
  TDateTime Now() override { return now_; }
  void SleepMs(uint32_t) override {}
  // The machine's bounded read, as the service makes it (the wrapper's
  // default reads through ReadFile, for fakes that override that).
  bool ReadFileHead(const std::string& name, size_t max_bytes, std::string* contents) override {
    return target()->ReadFileHead(name, max_bytes, contents);
  }
  std::string ExecutablePath() override { return executable_; }
  std::string ParamStr(int index) override { return index == 0 ? executable_ : std::string(); }

  void Advance(TDateTime days) { now_ += days; }

 private:
  std::string executable_;
  TDateTime now_;
};

double Seconds(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

std::string ReadAll(const std::string& name) {
  std::string data;
  DefaultEnv()->ReadFile(name, &data);
  return data;
}

// The CR LF ended lines of a text.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    end = end == std::string::npos ? text.size() : end + 2;
    lines.push_back(text.substr(start, end - start));
    start = end;
  }
  return lines;
}

std::map<std::string, size_t> CsvSizes(const std::string& dir) {
  std::map<std::string, size_t> sizes;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    if (entry.path().extension() == ".CSV")
      sizes[entry.path().filename().string()] = entry.file_size();
  return sizes;
}

// One line appended to a CSV file.
struct CsvLine {
  std::string file;
  std::string text;
};

// What one pass wrote, for the floor to write again.
struct PassOutput {
  std::vector<CsvLine> lines;
  std::vector<std::string> datagrams;
  std::string files[6];  // scratch, daily averages, ring; with the reports on, metrics, page
                         // and the page's summary
  std::string jpeg;
};

constexpr const char* kFloorFiles[] = {"scrap.txt",   "C.avg",      "C.log",
                                       "kelvra.prom", "index.html", "kelvra.status"};
constexpr int kPlainFloorFiles = 3;
constexpr int kAllOnFloorFiles = 6;

// Every opt-in report on or off.
void SetReports(tSettings& settings, bool on) {
  settings.AlertPercent = on ? 90 : 0;
  settings.ForecastDays = on ? 14 : 0;
  settings.AlertDays = on ? 30 : 0;
  settings.Metrics = on;
  settings.ForecastHours = on ? 6 : 0;
  settings.AlertHours = on ? 24 : 0;
  settings.StatusPage = on;
}
constexpr char kChartFile[] = "C.jpg";

// A program directory under base in which passes run at log level 7 with a
// loopback syslog host, from seeded history files. Its one drive lives as
// long as the setup, so that every pass finds what the passes before it
// kept (history file caches, outlook, query memory, published files), as
// the service's drive does from pass to pass.
class PassSetup {
 public:
  PassSetup(const std::string& base, bool reports_on) {
    ReturnFreedMemoryPromptly();  // as the service does
    std::string templ = base + "/kelvra-bench-XXXXXX";
    if (::mkdtemp(templ.data()) == nullptr) return;
    dir_ = templ;
    env_ = new FakeClockEnv(dir_ + "/kelvra", EncodeDateTime(2026, 12, 11, 0, 0, 1));
    SetEnvForTesting(env_);
    if (::chdir(dir_.c_str()) != 0) std::abort();
    // Takes the pass's datagrams so that the floor can send the same ones;
    // without the right to bind port 514 the floor sends the CSV lines.
    sink_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(514);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(sink_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      ::close(sink_);
      sink_ = -1;
    }

    InitGlobalSettings();
    // The program directory's own drive, as the service makes it (no drive
    // named on the command line).
    drive_ = std::make_unique<WatchedDrive>("", "", false);
    drive_->Log.Level = 7;
    drive_->Log.SyslogHost = "127.0.0.1";
    tSettings& settings = drive_->Settings;
    settings.Drive = "C";
    settings.Title = "KELVRA";
    settings.i64Min = -1;
    settings.i64Max = -1;
    SetReports(settings, reports_on);
    const int64_t today = DayNumber(env_->Now());
    if (!WriteSeedFile("C.log", SeedDayRingText()) ||
        !WriteSeedFile("C.avg", SeedDailyAverageText(today)))
      std::abort();
    Pass();  // settles the bounds and makes every file once
    ready_ = true;
  }
  ~PassSetup() {
    drive_.reset();
    SetEnvForTesting(nullptr);
    if (sink_ >= 0) ::close(sink_);
    if (::chdir("/") != 0) std::abort();
    std::error_code ignored;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
    delete env_;
  }

  bool ready() const { return ready_; }
  const std::string& dir() const { return dir_; }
  const WatchedDrive& drive() const { return *drive_; }
  void NextCheck() { env_->Advance(kFiveMinutes); }

  // The pass as the service's schedule runs it.
  void Pass() {
    const SyslogBatch pass_datagrams;
    DoItAll(*drive_, false, false);
    tLogRec rec;
    rec.Code = 71003;
    rec.Message = "ServiceExecute. Next check=" + DateTimeText(env_->Now() + kFiveMinutes);
    std::string file_name;
    LogEntry(drive_->Log, rec, file_name);
  }

  // The datagrams received since the last call.
  std::vector<std::string> TakeDatagrams() {
    std::vector<std::string> datagrams;
    char buffer[65536];
    for (;;) {
      if (sink_ < 0) break;
      const ssize_t n = ::recv(sink_, buffer, sizeof buffer, 0);
      if (n < 0) break;
      datagrams.emplace_back(buffer, static_cast<size_t>(n));
    }
    return datagrams;
  }
  bool Receiving() const { return sink_ >= 0; }

 private:
  std::string dir_;
  FakeClockEnv* env_ = nullptr;
  std::unique_ptr<WatchedDrive> drive_;
  int sink_ = -1;
  bool ready_ = false;
};

// The chart the pass just drew, painted again from the same inputs and
// expanded to RGB for the bare encode.
void PaintSamePicture(const WatchedDrive& drive, Bitmap* bitmap, std::vector<uint8_t>* rgb) {
  const CivilDateTime now = DecodeDateTime(GetEnv()->Now());
  // The fake clock stands one second past a slot's start.
  const int32_t slot = (now.hour * 60 + now.minute) / 5 % 288;
  const tSettings& settings = drive.Settings;
  PaintUsageChart(drive.History.DaySlots, slot, settings.i64Min, settings.i64Max,
                  settings.i64Max - settings.i64Min, settings.Title, *bitmap);
  const size_t stride = static_cast<size_t>(bitmap->Width()) * 3;
  rgb->resize(stride * bitmap->Height());
  for (int y = 0; y < bitmap->Height(); ++y)
    PaletteRowToRgb(bitmap->Row(y), bitmap->Width(), rgb->data() + stride * y);
}

// Whether nothing or a regular file stands at name, looked at without
// following a link. The service writes only regular files: a link,
// directory, pipe or device in place of one of its files is refused, so
// each write needs this one look first.
bool MissingOrRegular(const char* name) {
  struct stat st {};
  return ::fstatat(AT_FDCWD, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISREG(st.st_mode);
}

// A file that must survive a crash: a temporary file created exclusively
// (never through a link), flushed to disk, then renamed over the old one.
void WriteReplacing(const char* name, const void* data, size_t size) {
  if (!MissingOrRegular(name)) std::abort();
  const std::string temp = std::string(name) + ".tmp";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0 || ::write(fd, data, size) != static_cast<ssize_t>(size)) std::abort();
  ::fdatasync(fd);
  ::close(fd);
  ::rename(temp.c_str(), name);
}

// The least a drive query needs that must not hold up the service thread
// for good (a statvfs on a dead network mount never returns): one thread,
// kept, that blocks in read until a query is asked for, makes the statvfs
// and says so on an eventfd, which the asking thread waits for with a
// deadline through poll. Three calls on the asking side (ask, wait, take
// the answer), one wake-up each way: less cannot bound the wait without
// blocking the asker in the kernel call itself.
class FloorDriveQuery {
 public:
  FloorDriveQuery() : ask_(::eventfd(0, EFD_CLOEXEC)), done_(::eventfd(0, EFD_CLOEXEC)) {
    if (ask_ < 0 || done_ < 0) std::abort();
    thread_ = std::thread([this] {
      uint64_t count = 0;
      while (::read(ask_, &count, sizeof count) == sizeof count && !quit_) {
        struct statvfs fs {};
        ::statvfs("/", &fs);
        free_blocks_ = fs.f_bfree;
        const uint64_t one = 1;
        if (::write(done_, &one, sizeof one) != sizeof one) std::abort();
      }
    });
  }
  ~FloorDriveQuery() {
    quit_ = true;
    const uint64_t one = 1;
    if (::write(ask_, &one, sizeof one) != sizeof one) std::abort();
    thread_.join();
    ::close(ask_);
    ::close(done_);
  }

  // The free blocks of /, waited for up to the service's deadline.
  uint64_t FreeBlocks() {
    const uint64_t one = 1;
    if (::write(ask_, &one, sizeof one) != sizeof one) std::abort();
    pollfd entry{done_, POLLIN, 0};
    if (::poll(&entry, 1, static_cast<int>(kDriveQueryTimeoutMs)) != 1) std::abort();
    uint64_t count = 0;
    if (::read(done_, &count, sizeof count) != sizeof count) std::abort();
    return free_blocks_;
  }

 private:
  const int ask_;
  const int done_;
  std::atomic<bool> quit_{false};
  uint64_t free_blocks_ = 0;  // ordered by the eventfd's write and read
  std::thread thread_;
};

// One of the service's own files, opened beneath the current directory
// without following a link or crossing a mount point, and looked at once:
// a regular file with one link, or the floor gives up.
int OpenOwnFile(const char* name, uint64_t flags) {
  open_how how{};
  how.flags = flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  how.mode = (flags & O_CREAT) != 0 ? 0644 : 0;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_XDEV;
  int fd = static_cast<int>(::syscall(SYS_openat2, AT_FDCWD, name, &how, sizeof how));
  // Under a profiler that does not know openat2: a plain open, so that
  // the pass can still be profiled.
  if (fd < 0 && errno == ENOSYS) fd = ::open(name, static_cast<int>(how.flags), how.mode);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) std::abort();
  return fd;
}

// A history file read whole into buffer, as a pass loads it.
void ReadOwnFile(const char* name, std::string* buffer) {
  const int fd = OpenOwnFile(name, O_RDONLY);
  buffer->resize(16384);
  const ssize_t n = ::read(fd, buffer->data(), buffer->size());
  if (n < 0) std::abort();
  buffer->resize(static_cast<size_t>(n));
  ::close(fd);
}

// The floor: the pass's necessary work with the fewest system calls.
// Kept out of line, so that a profiler can count it apart.
__attribute__((noinline)) void Floor(const PassOutput& out, int file_count, const Bitmap& bitmap,
                                     const std::vector<uint8_t>& rgb, JpegBuffer* jpeg,
                                     FloorDriveQuery* drive, std::string* history) {
  ReadOwnFile("C.log", history);
  benchmark::DoNotOptimize(history->data());
  benchmark::DoNotOptimize(drive->FreeBlocks());
  ReadOwnFile("C.avg", history);
  benchmark::DoNotOptimize(history->data());
  for (int i = 0; i < file_count; ++i)
    WriteReplacing(kFloorFiles[i], out.files[i].data(), out.files[i].size());
  CompressRgbToJpeg(rgb.data(), bitmap.Width(), bitmap.Height(), jpeg);
  WriteReplacing(kChartFile, jpeg->data(), jpeg->size());
  // Each line appended only to a regular file: looked at before the open,
  // since opening a device can act on its own (a watchdog arms, a tape
  // rewinds) and a pipe would take the line; and the opened file looked at
  // again, since another may have taken the name between look and open.
  for (const CsvLine& line : out.lines) {
    if (!MissingOrRegular(line.file.c_str())) std::abort();
    const int fd = OpenOwnFile(line.file.c_str(), O_WRONLY | O_APPEND | O_CREAT);
    if (::write(fd, line.text.data(), line.text.size()) < 0) std::abort();
    ::close(fd);
  }
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(514);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  for (const std::string& d : out.datagrams)
    ::sendto(s, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  ::close(s);
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double Mean(const std::vector<double>& values) {
  double sum = 0;
  for (const double v : values) sum += v;
  return values.empty() ? 0 : sum / static_cast<double>(values.size());
}

void BM_PassAndFloor(benchmark::State& state, const char* base, bool reports_on) {
  struct statfs medium {};
  if (::statfs(base, &medium) != 0) {
    state.SkipWithError((std::string("no directory ") + base).c_str());
    return;
  }
  state.SetLabel(std::string(base) +
                 (static_cast<long>(medium.f_type) == kTmpfsMagic ? " (tmpfs)" : " (disk)"));
  PassSetup setup(base, reports_on);
  const int file_count = reports_on ? kAllOnFloorFiles : kPlainFloorFiles;
  if (!setup.ready()) {
    state.SkipWithError((std::string("cannot set up a program directory in ") + base).c_str());
    return;
  }
  Bitmap bitmap;
  std::vector<uint8_t> rgb;
  JpegBuffer jpeg;
  FloorDriveQuery drive;
  PassOutput out;
  std::string history;
  std::vector<double> pass_cpu, floor_cpu, pass_wall, floor_wall, cpu_ratio, wall_ratio;

  for (auto _ : state) {
    state.PauseTiming();
    setup.NextCheck();
    setup.TakeDatagrams();
    const std::map<std::string, size_t> before = CsvSizes(setup.dir());
    state.ResumeTiming();

    const double pass_cpu_start = Seconds(CLOCK_THREAD_CPUTIME_ID);
    const double pass_wall_start = Seconds(CLOCK_MONOTONIC);
    setup.Pass();
    const double pass_wall_s = Seconds(CLOCK_MONOTONIC) - pass_wall_start;
    const double pass_cpu_s = Seconds(CLOCK_THREAD_CPUTIME_ID) - pass_cpu_start;

    state.PauseTiming();
    out.lines.clear();
    for (const auto& [name, size] : CsvSizes(setup.dir())) {
      const auto old = before.find(name);
      const size_t from = old == before.end() ? 0 : old->second;
      if (size <= from) continue;
      for (std::string& line : SplitLines(ReadAll(name).substr(from)))
        out.lines.push_back({name, std::move(line)});
    }
    out.datagrams = setup.TakeDatagrams();
    if (!setup.Receiving()) {
      out.datagrams.clear();
      for (const CsvLine& line : out.lines) out.datagrams.push_back("<135>" + line.text);
    }
    for (int i = 0; i < file_count; ++i) out.files[i] = ReadAll(kFloorFiles[i]);
    out.jpeg = ReadAll(kChartFile);
    PaintSamePicture(setup.drive(), &bitmap, &rgb);
    state.ResumeTiming();

    const double floor_cpu_start = Seconds(CLOCK_THREAD_CPUTIME_ID);
    const double floor_wall_start = Seconds(CLOCK_MONOTONIC);
    Floor(out, file_count, bitmap, rgb, &jpeg, &drive, &history);
    const double floor_wall_s = Seconds(CLOCK_MONOTONIC) - floor_wall_start;
    const double floor_cpu_s = Seconds(CLOCK_THREAD_CPUTIME_ID) - floor_cpu_start;

    state.PauseTiming();
    if (out.jpeg != std::string(reinterpret_cast<const char*>(jpeg.data()), jpeg.size())) {
      state.SkipWithError("the floor encoded another picture than the pass");
      state.ResumeTiming();
      break;
    }
    pass_cpu.push_back(pass_cpu_s);
    floor_cpu.push_back(floor_cpu_s);
    pass_wall.push_back(pass_wall_s);
    floor_wall.push_back(floor_wall_s);
    cpu_ratio.push_back(pass_cpu_s / floor_cpu_s);
    wall_ratio.push_back(pass_wall_s / floor_wall_s);
    state.ResumeTiming();
  }
  state.counters["pass_cpu_us"] = Mean(pass_cpu) * 1e6;
  state.counters["floor_cpu_us"] = Mean(floor_cpu) * 1e6;
  state.counters["pass_wall_us"] = Mean(pass_wall) * 1e6;
  state.counters["floor_wall_us"] = Mean(floor_wall) * 1e6;
  state.counters["cpu_ratio"] = Median(cpu_ratio);
  state.counters["wall_ratio"] = Median(wall_ratio);
}

// The service's program directory lies on the disk; /var/tmp is on the
// disk where /tmp may be tmpfs. TMPDIR overrides it.
const char* DiskBase() {
  const char* base = std::getenv("TMPDIR");
  return base != nullptr && *base ? base : "/var/tmp";
}

BENCHMARK_CAPTURE(BM_PassAndFloor, tmpfs, "/dev/shm", false)
    ->Iterations(kPairs)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PassAndFloor, disk, DiskBase(), false)
    ->Iterations(kPairs)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PassAndFloor, tmpfs_reports, "/dev/shm", true)
    ->Iterations(kPairs)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PassAndFloor, disk_reports, DiskBase(), true)
    ->Iterations(kPairs)
    ->Unit(benchmark::kMillisecond);

// A full table of daily averages and day ring, as after months of service.
void FillHistory(UsageHistory& history, int64_t today) {
  history = UsageHistory();
  history.BaseDay = static_cast<int32_t>(today - (kDailyAvgCount - 1));
  for (int32_t i = 0; i < kDailyAvgCount; ++i)
    if (i % 17 != 5)
      history.DailyAvg[static_cast<size_t>(i)] = 40000000000 + int64_t{i} * 123456789;
  for (int32_t slot = 0; slot < kDaySlotCount; ++slot)
    history.DaySlots[static_cast<size_t>(slot)] = SeedSlotFigure(slot);
}

// Building the status page of a pass with every report on, into the
// buffer reused from pass to pass (the file write is the pass's, above).
void BM_StatusPageBuild(benchmark::State& state) {
  const TDateTime now = EncodeDateTime(2026, 12, 11, 15, 38, 2);
  UsageHistory history;
  FillHistory(history, DayNumber(now));
  tSettings settings;
  SetReports(settings, true);
  GlobalSettings.HostName = "SRV1";
  settings.Drive = "C";
  settings.Title = "KELVRA";
  settings.JpgFile = "C.jpg";
  // The forecasts' states as a pass leaves them (without logging a line).
  tUsageAlert usage;
  tHourlyForecastState hourly;
  hourly.Valid = ForecastHourly(history.DaySlots, 188, 6, 500000000000, &hourly.Last);
  hourly.MeasuredUnixSeconds = GetEnv()->UnixSeconds(now);
  hourly.Text = HourlyForecastText("C", 6, hourly.Last, hourly.MeasuredUnixSeconds);
  tFillForecastState fill;
  fill.Valid =
      ForecastFill(history.DailyAvg, history.BaseDay, DayNumber(now), 14, 500000000000, &fill.Last);
  fill.Text = FillForecastText("C", 14, fill.Last);
  fill.AlertHolds = FillAlertHolds(fill.Last, 30);
  if (fill.AlertHolds) fill.AlertText = FillAlertText("C", fill.Last, 30);
  PassOutcome outcome;
  PassFigures& pass = outcome.Figures;
  pass.Drive = "C";
  pass.Measured = now;
  pass.CurrentSlot = 188;
  pass.Total = 500000000000;
  pass.Free = 140000000000;
  pass.Used = 360000000000;
  pass.TotalNow = pass.Total;
  pass.Percent = 72;
  outcome.Outlook.Usage = UsageAlertOutlook(usage, settings.AlertPercent, pass.Drive, pass.Percent);
  outcome.Outlook.Fill = FillForecastOutlook(fill, settings);
  outcome.Outlook.FillAlert = FillAlertOutlook(fill, settings);
  outcome.Outlook.Hourly = HourlyForecastOutlook(hourly, settings);
  outcome.Outlook.HourlyAlert = HourlyAlertOutlook(hourly, settings);
  std::string page;
  for (auto _ : state) {
    BuildStatusPage(settings, history, outcome, &page);
    benchmark::DoNotOptimize(page.data());
  }
  state.counters["page_bytes"] = static_cast<double>(page.size());
}
BENCHMARK(BM_StatusPageBuild)->Unit(benchmark::kMicrosecond);

// The hourly forecast's fit over the whole day ring (24 hours, 288 slots).
void BM_HourlyForecastFit(benchmark::State& state) {
  UsageHistory history;
  FillHistory(history, 46000);
  HourlyForecast f;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ForecastHourly(history.DaySlots, 188, 24, 500000000000, &f));
    benchmark::DoNotOptimize(f);
  }
}
BENCHMARK(BM_HourlyForecastFit)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kelvra
