#include "bench/footprint.h"

#include <fcntl.h>
#include <glob.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench/history_seed.h"
#include "common/date_time.h"

namespace kelvra {
namespace {

namespace fs = std::filesystem;

constexpr int kPasses = 10;
// Five minutes pass in a quarter of a second.
constexpr char kFakeClock[] = "@2026-12-11 00:00:00 x1200";
constexpr int kFakeYear = 2026;
constexpr int kFakeMonth = 12;
constexpr int kFakeDay = 11;
constexpr int kDeadlineSeconds = 60;

std::string ReadText(const std::string& path) {
  std::string text;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return text;
  char buffer[8192];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
  std::fclose(f);
  return text;
}

// The figure in kB after "field:" in a /proc file of "field: value kB"
// lines; -1 when missing.
long ProcField(const std::string& text, const char* field) {
  const std::string key = std::string("\n") + field + ":";
  const size_t at = ("\n" + text).find(key);
  if (at == std::string::npos) return -1;
  return std::strtol(text.c_str() + at + key.size() - 1, nullptr, 10);
}

struct Footprint {
  long rss = -1;   // VmRSS
  long pss = -1;   // Pss
  long uss = -1;   // Private_Clean + Private_Dirty
  long anon = -1;  // Anonymous
  // The part of Rss and of Private_* that the file maps of libfaketime and
  // of the maths library it loads hold (neither program links that one).
  long faketime_rss = 0;
  long faketime_uss = 0;
};

Footprint ReadFootprint(pid_t pid) {
  const std::string proc = "/proc/" + std::to_string(pid);
  Footprint f;
  f.rss = ProcField(ReadText(proc + "/status"), "VmRSS");
  const std::string rollup = ReadText(proc + "/smaps_rollup");
  f.pss = ProcField(rollup, "Pss");
  const long clean = ProcField(rollup, "Private_Clean");
  const long dirty = ProcField(rollup, "Private_Dirty");
  if (clean >= 0 && dirty >= 0) f.uss = clean + dirty;
  f.anon = ProcField(rollup, "Anonymous");
  // smaps lists every mapping: a header line with the path, then fields.
  const std::string smaps = ReadText(proc + "/smaps");
  bool in_faketime = false;
  size_t start = 0;
  while (start < smaps.size()) {
    size_t end = smaps.find('\n', start);
    if (end == std::string::npos) end = smaps.size();
    const std::string line = smaps.substr(start, end - start);
    start = end + 1;
    const size_t colon = line.find(':');
    const bool field = colon != std::string::npos && line.find(' ') > colon;
    if (!field) {
      in_faketime = line.find("libfaketime") != std::string::npos ||
                    line.find("/libm.so") != std::string::npos;
      continue;
    }
    if (!in_faketime) continue;
    const long value = std::strtol(line.c_str() + colon + 1, nullptr, 10);
    if (line.rfind("Rss:", 0) == 0) f.faketime_rss += value;
    if (line.rfind("Private_Clean:", 0) == 0 || line.rfind("Private_Dirty:", 0) == 0)
      f.faketime_uss += value;
  }
  return f;
}

// libfaketime's preload library, wherever the system keeps it; empty when
// it is not installed.
std::string FindFakeTimeLibrary() {
  for (const char* pattern :
       {"/usr/lib/*/faketime/libfaketime.so.1", "/usr/lib/faketime/libfaketime.so.1",
        "/usr/local/lib/faketime/libfaketime.so.1", "/usr/lib64/faketime/libfaketime.so.1"}) {
    glob_t found{};
    const bool any = ::glob(pattern, 0, nullptr, &found) == 0 && found.gl_pathc > 0;
    std::string path = any ? found.gl_pathv[0] : "";
    ::globfree(&found);
    if (any) return path;
  }
  return {};
}

std::string FindCollectd() {
  for (const char* path : {"/usr/sbin/collectd", "/usr/local/sbin/collectd", "/sbin/collectd"})
    if (::access(path, X_OK) == 0) return path;
  return {};
}

// Copies the file and flushes it to the disk, so that its pages are clean
// in the page cache as those of an installed program are.
bool CopyExecutable(const std::string& from, const std::string& to) {
  std::error_code error;
  fs::copy_file(from, to, fs::copy_options::overwrite_existing, error);
  if (error) return false;
  const int fd = ::open(to.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = ::fsync(fd) == 0;
  ::close(fd);
  return synced;
}

// Starts argv in dir under the fake clock, its output discarded.
pid_t StartUnderFakeClock(const std::string& dir, const std::string& faketime,
                          const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const std::string registry = dir + "/registry";
  std::fflush(stdout);
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  const int null = ::open("/dev/null", O_RDWR);
  if (null >= 0) {
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
  }
  if (::chdir(dir.c_str()) != 0) _exit(126);
  ::setenv("LD_PRELOAD", faketime.c_str(), 1);
  ::setenv("FAKETIME", kFakeClock, 1);
  ::setenv("KELVRA_REGISTRY_ROOT", registry.c_str(), 1);
  ::execv(args[0], args.data());
  _exit(127);
}

// A started process, reaped at most once.
struct Child {
  pid_t pid = -1;
  bool reaped = false;

  bool Running() {
    if (pid <= 0 || reaped) return false;
    reaped = ::waitpid(pid, nullptr, WNOHANG) != 0;
    return !reaped;
  }
  void Stop() {
    if (!Running()) return;
    ::kill(pid, SIGTERM);
    for (int i = 0; i < 200 && Running(); ++i) ::usleep(10000);
    if (Running()) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      reaped = true;
    }
  }
};

size_t CountOccurrences(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

// Passes the service has finished: the lines announcing the next check.
int ServicePasses(const std::string& dir) {
  size_t passes = 0;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(dir, error)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("WOLTRAX-", 0) == 0)
      passes += CountOccurrences(ReadText(entry.path().string()), ",71003,");
  }
  return static_cast<int>(passes);
}

// Reads collectd has written: the used-space lines of its csv files, each
// of which begins with a header line.
int CollectdReads(const std::string& dir) {
  size_t reads = 0;
  std::error_code error;
  for (const auto& entry : fs::recursive_directory_iterator(dir + "/csv", error)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("df_complex-used-", 0) != 0) continue;
    const size_t lines = CountOccurrences(ReadText(entry.path().string()), "\n");
    reads += lines > 0 ? lines - 1 : 0;
  }
  return static_cast<int>(reads);
}

std::string CollectdConfig(const std::string& dir) {
  return "Hostname \"bench\"\nFQDNLookup false\nBaseDir \"" + dir + "\"\nPIDFile \"" + dir +
         "/collectd.pid\"\nPluginDir \"/usr/lib/collectd\"\nTypesDB "
         "\"/usr/share/collectd/types.db\"\nInterval 300\nLoadPlugin df\nLoadPlugin csv\n"
         "<Plugin df>\n  MountPoint \"/\"\n</Plugin>\n<Plugin csv>\n  DataDir \"" +
         dir + "/csv\"\n</Plugin>\n";
}

// The mount point of the file system that holds dir: the last directory on
// the way up from it that is on the same device; empty when dir is missing.
std::string MountPointOf(const std::string& dir) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return {};
  std::error_code error;
  fs::path path = fs::canonical(dir, error);
  if (error) return {};
  while (path != path.root_path()) {
    const fs::path parent = path.parent_path();
    struct stat up {};
    if (::stat(parent.c_str(), &up) != 0 || up.st_dev != st.st_dev) break;
    path = parent;
  }
  return path.string();
}

// Reads collectd has written for each of count file systems: the fewest
// used-space lines of any of its df directories (each csv file begins with
// a header line); 0 while fewer than count directories exist.
int CollectdReadsOfEach(const std::string& dir, size_t count) {
  std::map<std::string, size_t> reads;
  std::error_code error;
  for (const auto& entry : fs::recursive_directory_iterator(dir + "/csv", error)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("df_complex-used-", 0) != 0) continue;
    const size_t lines = CountOccurrences(ReadText(entry.path().string()), "\n");
    reads[entry.path().parent_path().string()] += lines > 0 ? lines - 1 : 0;
  }
  if (reads.size() < count) return 0;
  size_t fewest = reads.begin()->second;
  for (const auto& [df, n] : reads) fewest = std::min(fewest, n);
  return static_cast<int>(fewest);
}

std::string CollectdConfigFor(const std::string& dir, const std::vector<std::string>& mounts) {
  std::string config = "Hostname \"bench\"\nFQDNLookup false\nBaseDir \"" + dir +
                       "\"\nPIDFile \"" + dir +
                       "/collectd.pid\"\nPluginDir \"/usr/lib/collectd\"\nTypesDB "
                       "\"/usr/share/collectd/types.db\"\nInterval 300\nLoadPlugin df\n"
                       "LoadPlugin csv\n<Plugin df>\n";
  for (const std::string& mount : mounts) config += "  MountPoint \"" + mount + "\"\n";
  return config + "</Plugin>\n<Plugin csv>\n  DataDir \"" + dir + "/csv\"\n</Plugin>\n";
}

void PrintRow(const char* name, const Footprint& f, const std::string& note) {
  std::printf("  %-22s %7ld %7ld %7ld   %s\n", name, f.rss, f.pss, f.uss, note.c_str());
}

void SleepMs(long ms) {
  timespec ts{ms / 1000, (ms % 1000) * 1000000L};
  ::nanosleep(&ts, nullptr);
}

// The four instances side by side: drive letter and the directory its
// Mount names. Directories every Linux machine has; they need not be on
// different file systems for a memory measurement.
struct InstanceSpec {
  char drive;
  const char* mount;
};
constexpr InstanceSpec kInstances[] = {
    {'C', "/"}, {'D', "/tmp"}, {'E', "/var/tmp"}, {'F', "/dev/shm"}};
constexpr size_t kInstanceCount = sizeof kInstances / sizeof kInstances[0];

// Starts four instances of the service, each with its own program
// directory under root (seeded history, its Mount) and all from one copy of
// the executable, as the package runs them, and collectd watching the file
// systems of the same four directories, all under the fake clock. After ten
// passes of each prints each instance's figures, the sums of their Pss and
// USS, and collectd's figures; then stops them.
void PrintInstanceFootprints(const std::string& root, const std::string& faketime,
                             const std::string& collectd, int64_t today) {
  const std::string exe = root + "/kelvra-instances";
  if (!CopyExecutable(KELVRA_EXE_PATH, exe)) {
    std::printf("  %zu instances: cannot copy the service to %s\n", kInstanceCount, exe.c_str());
    return;
  }
  Child children[kInstanceCount];
  std::string dirs[kInstanceCount];
  Footprint tenth[kInstanceCount];
  bool done[kInstanceCount] = {};
  std::vector<std::string> mounts;
  std::string letters;
  bool ready = true;
  for (size_t i = 0; i < kInstanceCount && ready; ++i) {
    const std::string drive(1, kInstances[i].drive);
    dirs[i] = root + "/" + drive;
    letters += (letters.empty() ? "" : " ") + drive;
    const std::string mount = MountPointOf(kInstances[i].mount);
    if (!mount.empty() && std::find(mounts.begin(), mounts.end(), mount) == mounts.end())
      mounts.push_back(mount);
    std::error_code error;
    fs::create_directory(dirs[i], error);
    ready = !error && !mount.empty() &&
            WriteSeedFile(dirs[i] + "/Kelvra.dat", "Drive:" + drive + "\r\nMount:" +
                                                       kInstances[i].mount +
                                                       "\r\nSyslog:127.0.0.1\r\nSyslogTrap:7\r\n") &&
            WriteSeedFile(dirs[i] + "/" + drive + ".log", SeedDayRingText()) &&
            WriteSeedFile(dirs[i] + "/" + drive + ".avg", SeedDailyAverageText(today));
  }
  if (!ready) {
    std::printf("  %zu instances: cannot set up their program directories\n", kInstanceCount);
    return;
  }
  for (size_t i = 0; i < kInstanceCount; ++i)
    children[i].pid = StartUnderFakeClock(
        dirs[i], faketime, {exe, "--directory", dirs[i], std::string(1, kInstances[i].drive)});
  const std::string collectd_dir = root + "/collectd-instances";
  std::error_code made;
  fs::create_directory(collectd_dir, made);
  Child beside;
  if (!collectd.empty() && !made &&
      WriteSeedFile(collectd_dir + "/collectd.conf", CollectdConfigFor(collectd_dir, mounts)))
    beside.pid = StartUnderFakeClock(collectd_dir, faketime,
                                     {collectd, "-f", "-C", collectd_dir + "/collectd.conf"});

  Footprint collectd_tenth;
  bool collectd_done = beside.pid <= 0;
  timespec start{};
  ::clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    bool all_done = collectd_done;
    bool all_running = true;
    for (size_t i = 0; i < kInstanceCount; ++i) {
      if (!done[i] && ServicePasses(dirs[i]) >= kPasses) {
        tenth[i] = ReadFootprint(children[i].pid);
        done[i] = true;
      }
      all_done &= done[i];
      all_running &= done[i] || children[i].Running();
    }
    if (!collectd_done && CollectdReadsOfEach(collectd_dir, mounts.size()) >= kPasses) {
      collectd_tenth = ReadFootprint(beside.pid);
      collectd_done = true;
    }
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    if ((all_done && collectd_done) || now.tv_sec - start.tv_sec > kDeadlineSeconds ||
        !all_running)
      break;
    SleepMs(10);
  }
  for (Child& child : children) child.Stop();
  beside.Stop();

  std::printf("  %zu instances (%s), one executable, their Mount on %zu file system%s:\n",
              kInstanceCount, letters.c_str(), mounts.size(), mounts.size() == 1 ? "" : "s");
  long pss = 0;
  long uss = 0;
  long rss = 0;
  bool all_done = true;
  for (size_t i = 0; i < kInstanceCount; ++i) {
    const std::string name =
        std::string("kelvra ") + kInstances[i].drive + " (" + kInstances[i].mount + ")";
    if (!done[i]) {
      std::printf("  %s: fewer than %d passes within %d s\n", name.c_str(), kPasses,
                  kDeadlineSeconds);
      all_done = false;
      continue;
    }
    PrintRow(name.c_str(), tenth[i], "");
    pss += tenth[i].pss;
    uss += tenth[i].uss;
    rss = std::max(rss, tenth[i].rss);
  }
  if (all_done)
    std::printf("  %-22s %7s %7ld %7ld   each RSS <= %ld\n", "sum of the 4", "", pss, uss, rss);
  const std::string collectd_name = "collectd (df x" + std::to_string(mounts.size()) + ", csv)";
  if (collectd.empty()) {
    std::printf("  collectd: not installed\n");
  } else if (beside.pid > 0 && collectd_done) {
    PrintRow(collectd_name.c_str(), collectd_tenth, "the same file systems");
  } else {
    std::printf("  collectd: fewer than %d reads of each file system within %d s\n", kPasses,
                kDeadlineSeconds);
  }
}

}  // namespace

void PrintFootprints() {
  const std::string faketime = FindFakeTimeLibrary();
  if (faketime.empty()) {
    std::printf("footprint: needs libfaketime (Debian package faketime)\n");
    return;
  }
  const char* base = std::getenv("TMPDIR");
  std::string root = std::string(base != nullptr && *base ? base : "/tmp") + "/kelvra-rss-XXXXXX";
  if (::mkdtemp(root.data()) == nullptr) {
    std::printf("footprint: cannot make a temp directory\n");
    return;
  }
  const std::string service_dir = root + "/kelvra";
  const std::string collectd_dir = root + "/collectd";
  fs::create_directory(service_dir);
  fs::create_directory(collectd_dir);
  const int64_t today = DayNumberFromCivil(kFakeYear, kFakeMonth, kFakeDay);
  if (!CopyExecutable(KELVRA_EXE_PATH, service_dir + "/kelvra") ||
      !WriteSeedFile(service_dir + "/Kelvra.dat",
                     "Drive:C\r\nSyslog:127.0.0.1\r\nSyslogTrap:7\r\n") ||
      !WriteSeedFile(service_dir + "/C.log", SeedDayRingText()) ||
      !WriteSeedFile(service_dir + "/C.avg", SeedDailyAverageText(today))) {
    std::printf("footprint: cannot set up %s\n", service_dir.c_str());
    std::error_code ignored;
    fs::remove_all(root, ignored);
    return;
  }
  const std::string collectd = FindCollectd();
  Child service;
  service.pid = StartUnderFakeClock(service_dir, faketime, {service_dir + "/kelvra"});
  Child beside;
  if (!collectd.empty() &&
      WriteSeedFile(collectd_dir + "/collectd.conf", CollectdConfig(collectd_dir)))
    beside.pid = StartUnderFakeClock(collectd_dir, faketime,
                                     {collectd, "-f", "-C", collectd_dir + "/collectd.conf"});

  Footprint service_second;
  Footprint service_tenth;
  Footprint collectd_tenth;
  bool second_seen = false;
  bool service_done = false;
  bool collectd_done = beside.pid <= 0;
  timespec start{};
  ::clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    if (!service_done) {
      const int passes = ServicePasses(service_dir);
      if (!second_seen && passes >= 2) {
        service_second = ReadFootprint(service.pid);
        second_seen = true;
      }
      if (passes >= kPasses) {
        service_tenth = ReadFootprint(service.pid);
        service_done = true;
      }
    }
    if (!collectd_done && CollectdReads(collectd_dir) >= kPasses) {
      collectd_tenth = ReadFootprint(beside.pid);
      collectd_done = true;
    }
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    if ((service_done && collectd_done) || now.tv_sec - start.tv_sec > kDeadlineSeconds ||
        !service.Running())
      break;
    SleepMs(10);
  }
  service.Stop();
  beside.Stop();

  std::printf("footprint after %d passes (kB)   VmRSS     Pss     USS\n", kPasses);
  if (service_done) {
    PrintRow("kelvra", service_tenth,
             "anonymous " + std::to_string(service_second.anon) + " after pass 2, " +
                 std::to_string(service_tenth.anon) + " after pass " + std::to_string(kPasses));
  } else {
    std::printf("  kelvra: fewer than %d passes within %d s\n", kPasses, kDeadlineSeconds);
  }
  if (collectd.empty()) {
    std::printf("  collectd: not installed\n");
  } else if (beside.pid > 0 && collectd_done) {
    PrintRow("collectd (df, csv)", collectd_tenth, "");
  } else {
    std::printf("  collectd: fewer than %d reads within %d s\n", kPasses, kDeadlineSeconds);
  }
  if (service_done)
    std::printf(
        "  (both run under libfaketime, which loads libm; in kelvra's figures these two hold "
        "RSS %ld, USS %ld)\n",
        service_tenth.faketime_rss, service_tenth.faketime_uss);
  PrintInstanceFootprints(root, faketime, collectd, today);
  std::error_code ignored;
  fs::remove_all(root, ignored);
}

}  // namespace kelvra
