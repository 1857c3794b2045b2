/*
 * Seeds four program directories, one per drive, from the watched file systems. It starts one
 * instance per directory from a single copied executable, then polls until every instance has made
 * ten passes, one stops, or 60 s pass. It prints each instance's footprint taken at its tenth
 * pass, their sums, and the single-process rows from ServedTogether.
 */
#include "bench/instance_footprint.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "bench/fake_clock_run.h"
#include "bench/history_seed.h"
#include "bench/run_progress.h"
#include "os/env.h"

namespace kelvra {
namespace {

namespace fs = std::filesystem;

constexpr int kPasses = 10;
constexpr uint32_t kDeadlineMs = 60000;
constexpr char kDrives[] = {'C', 'D', 'E', 'F'};
// The count is the array's size, 4, so adding a letter to kDrives adds an instance.
constexpr size_t kInstanceCount = sizeof kDrives;

void PrintRow(const std::string& name, const Footprint& f, const std::string& note) {
  std::printf("  %-26s %7ld %7ld %7ld   %s\n", name.c_str(), f.rss, f.pss, f.uss, note.c_str());
}

}  // namespace

void PrintInstanceFootprints(const std::string& faketime, const WatchedFileSystems& watched,
                             const ServedTogether& together, int64_t today) {
  Env* env = GetEnv();
  const std::string exe = watched.exe_dir + "/kelvra-instances";
  // Each instance needs a watched directory of its own as its Mount, so fewer than four makes the
  // run impossible.
  if (watched.dirs.size() < kInstanceCount || !CopyExecutable(KELVRA_EXE_PATH, exe)) {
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
  // The loop stops at the first directory that fails, because ready turns false.
  for (size_t i = 0; i < kInstanceCount && ready; ++i) {
    const std::string drive(1, kDrives[i]);
    dirs[i] = watched.work_dir + "/" + drive;
    letters += (letters.empty() ? "" : " ") + drive;
    const std::string mount = MountPointOf(watched.dirs[i]);
    // Duplicates are dropped, so mounts.size() counts distinct file systems. Four directories on
    // one file system give 1.
    if (!mount.empty() && std::find(mounts.begin(), mounts.end(), mount) == mounts.end())
      mounts.push_back(mount);
    std::error_code error;
    fs::create_directory(dirs[i], error);
    // An unknown mount point counts as a failure just like a failed create or seed.
    ready =
        !error && !mount.empty() && SeedDriveDirectory(dirs[i], kDrives[i], watched.dirs[i], today);
  }
  if (!ready) {
    std::printf("  %zu instances: cannot set up their program directories\n", kInstanceCount);
    return;
  }
  // All four instances are started before polling begins, so they run side by side.
  for (size_t i = 0; i < kInstanceCount; ++i)
    children[i].StartUnderFakeClock(dirs[i], faketime, kFastFakeClock,
                                    {exe, "--directory", dirs[i], std::string(1, kDrives[i])});
  const uint32_t start = env->TickCount();
  for (;;) {
    bool all_done = true;
    bool all_running = true;
    for (size_t i = 0; i < kInstanceCount; ++i) {
      // The footprint is read once, at the first poll that sees ten passes, and done keeps it from
      // being overwritten.
      if (!done[i] && ServicePasses(dirs[i]) >= kPasses) {
        tenth[i] = ReadFootprint(children[i].pid);
        done[i] = true;
      }
      all_done &= done[i];
      // A finished instance no longer needs to run. Any unfinished one that exited ends the wait,
      // because it can never reach ten passes.
      all_running &= done[i] || children[i].Running();
    }
    if (all_done || MsSince(start) > kDeadlineMs || !all_running) break;
    env->SleepMs(10);
  }
  // Every instance is stopped before printing, including any that never reached ten passes.
  for (Child& child : children) child.Stop();

  std::printf(
      "  %zu instances (%s) as separate processes, one executable, their Mount on %zu file "
      "system%s, after %d passes (kB)   VmRSS     Pss     USS\n",
      kInstanceCount, letters.c_str(), mounts.size(), mounts.size() == 1 ? "" : "s", kPasses);
  long pss = 0;
  long uss = 0;
  long rss = 0;
  bool all_done = true;
  for (size_t i = 0; i < kInstanceCount; ++i) {
    const std::string name = std::string("kelvra ") + kDrives[i] + " (" + watched.names[i] + ")";
    if (!done[i]) {
      std::printf("  %s: fewer than %d passes within %u s\n", name.c_str(), kPasses,
                  kDeadlineMs / 1000);
      all_done = false;
      continue;
    }
    PrintRow(name, tenth[i], "");
    pss += tenth[i].pss;
    uss += tenth[i].uss;
    // RSS counts shared pages again in every process, so only the largest is kept and printed as a
    // bound, not as a sum.
    rss = std::max(rss, tenth[i].rss);
  }
  // The sums are printed only when all four instances gave a figure, because a partial sum would
  // undercount.
  if (all_done)
    std::printf("  %-26s %7s %7ld %7ld   each RSS <= %ld\n", "sum of the 4", "", pss, uss, rss);
  // Each comparison row is printed only when ServedTogether measured it.
  if (together.kelvra_measured)
    PrintRow("one kelvra serving the 4", together.kelvra, "the table's row, for comparison");
  if (together.collectd_measured)
    PrintRow("collectd (df x" + std::to_string(together.file_systems) + ", csv)", together.collectd,
             "the table's row, for comparison");
}

}  // namespace kelvra
