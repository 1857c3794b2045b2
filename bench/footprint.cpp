/*
 * Prints the memory footprint of the service beside collectd's. PrintFootprints needs libfaketime
 * and makes a temporary root. It measures the service alone on drive C against collectd watching
 * "/", then, in a forked process, measures by number of watched file systems and as separate
 * instances. It removes the root at the end. Every program runs under the fast fake clock, with
 * history seeded up to the fake clock's day.
 */
#include "bench/footprint.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/drive_count_footprint.h"
#include "bench/fake_clock_run.h"
#include "bench/history_seed.h"
#include "bench/instance_footprint.h"
#include "bench/proc_figures.h"
#include "bench/run_progress.h"
#include "bench/watched_file_systems.h"
#include "common/date_time.h"
#include "os/env.h"

namespace kelvra {
namespace {

namespace fs = std::filesystem;

// Both programs are measured at their tenth pass or read, within 60 s of real time.
constexpr int kPasses = 10;
constexpr uint32_t kDeadlineMs = 60000;
constexpr size_t kMostFileSystems = 16;

// VmRSS, Pss and USS in kB, under the header PrintSingleFootprint prints.
void PrintRow(const char* name, const Footprint& f, const std::string& note) {
  std::printf("  %-22s %7ld %7ld %7ld   %s\n", name, f.rss, f.pss, f.uss, note.c_str());
}

// The service alone on the root file system beside collectd watching "/".
void PrintSingleFootprint(const std::string& root, const std::string& faketime,
                          const std::string& collectd, int64_t today) {
  Env* env = GetEnv();
  const std::string service_dir = root + "/kelvra";
  const std::string collectd_dir = root + "/collectd";
  std::error_code error;
  fs::create_directory(service_dir, error);
  fs::create_directory(collectd_dir, error);
  // The service's directory holds the copied executable and drive C's seeded history, with an
  // empty watched directory.
  if (error || !CopyExecutable(KELVRA_EXE_PATH, service_dir + "/kelvra") ||
      !SeedDriveDirectory(service_dir, 'C', "", today)) {
    std::printf("footprint: cannot set up %s\n", service_dir.c_str());
    return;
  }
  Child service;
  service.StartUnderFakeClock(service_dir, faketime, kFastFakeClock, {service_dir + "/kelvra"});
  Child beside;
  // collectd starts only when it is installed and its configuration watching "/" could be written.
  if (!collectd.empty() &&
      WriteSeedFile(collectd_dir + "/collectd.conf", CollectdConfigFor(collectd_dir, {"/"})))
    beside.StartUnderFakeClock(collectd_dir, faketime, kFastFakeClock,
                               {collectd, "-f", "-C", collectd_dir + "/collectd.conf"});

  Footprint service_second;
  Footprint service_tenth;
  Footprint collectd_tenth;
  bool second_seen = false;
  bool service_done = false;
  bool collectd_done = beside.pid <= 0;
  const uint32_t start = env->TickCount();
  for (;;) {
    // The anonymous figure after pass 2 is kept beside that after pass 10 to show growth over the
    // first passes. Once pass 10 is read, the service is not polled again.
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
    if (!collectd_done && CollectdReadsOfEach(collectd_dir, 1) >= kPasses) {
      collectd_tenth = ReadFootprint(beside.pid);
      collectd_done = true;
    }
    // Stops when both are measured, after 60 s, or when the service has ended.
    if ((service_done && collectd_done) || MsSince(start) > kDeadlineMs || !service.Running())
      break;
    env->SleepMs(10);
  }
  service.Stop();
  beside.Stop();

  std::printf("footprint after %d passes (kB)   VmRSS     Pss     USS\n", kPasses);
  if (service_done) {
    PrintRow("kelvra", service_tenth,
             "anonymous " + std::to_string(service_second.anon) + " after pass 2, " +
                 std::to_string(service_tenth.anon) + " after pass " + std::to_string(kPasses));
  } else {
    std::printf("  kelvra: fewer than %d passes within %u s\n", kPasses, kDeadlineMs / 1000);
  }
  if (collectd.empty()) {
    std::printf("  collectd: not installed\n");
  } else if (beside.pid > 0 && collectd_done) {
    PrintRow("collectd (df, csv)", collectd_tenth, "");
  } else {
    std::printf("  collectd: fewer than %d reads within %u s\n", kPasses, kDeadlineMs / 1000);
  }
  if (service_done)
    std::printf(
        "  (both run under libfaketime, which loads libm; in kelvra's figures these two hold "
        "RSS %ld, USS %ld)\n",
        service_tenth.faketime_rss, service_tenth.faketime_uss);
}

// The footprint by number of file systems and the separate instances, in
// a process of its own: it may move into namespaces of its own to mount
// the file systems it watches, which the bench itself must not.
void PrintFileSystemFootprints(const std::string& root, const std::string& faketime,
                               const std::string& collectd, int64_t today) {
  const std::string mounts_dir = root + "/fs";
  std::error_code error;
  fs::create_directory(mounts_dir, error);
  // Flushed before the fork so the child does not print the parent's buffered output again.
  std::fflush(stdout);
  const pid_t pid = ::fork();
  if (pid < 0) {
    std::printf("footprint by file systems watched: cannot start its process\n");
    return;
  }
  // The child measures and prints, flushes its own output because _exit does not, and ends with
  // _exit, which runs no atexit handlers or static destructors.
  if (pid == 0) {
    const WatchedFileSystems watched = MakeWatchedFileSystems(mounts_dir, kMostFileSystems);
    const ServedTogether four = PrintFootprintByDriveCount(faketime, collectd, watched, today);
    PrintInstanceFootprints(faketime, watched, four, today);
    std::fflush(stdout);
    _exit(0);
  }
  int status = 0;
  // waitpid is retried when a signal interrupts it.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child that died by a signal or exited with a nonzero code is reported with its raw status.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    std::printf("footprint by file systems watched: its process ended abnormally (status %d)\n",
                status);
}

}  // namespace

void PrintFootprints() {
  const std::string faketime = FindFakeTimeLibrary();
  if (faketime.empty()) {
    std::printf("footprint: needs libfaketime (Debian package faketime)\n");
    return;
  }
  // TMPDIR is used unless it is unset or empty.
  const char* base = std::getenv("TMPDIR");
  std::string root = std::string(base != nullptr && *base ? base : "/tmp") + "/kelvra-rss-XXXXXX";
  // mkdtemp replaces the XXXXXX in root's own buffer, so root then names the directory it made.
  if (::mkdtemp(root.data()) == nullptr) {
    std::printf("footprint: cannot make a temp directory\n");
    return;
  }
  const std::string collectd = FindCollectd();
  // The day number of the fake clocks' start, so the seeded history leads up to the day the
  // services see.
  const int64_t today = DayNumberFromCivil(kFakeYear, kFakeMonth, kFakeDay);
  PrintSingleFootprint(root, faketime, collectd, today);
  PrintFileSystemFootprints(root, faketime, collectd, today);
  // The root is removed and any error in doing so is ignored.
  std::error_code ignored;
  fs::remove_all(root, ignored);
}

}  // namespace kelvra
