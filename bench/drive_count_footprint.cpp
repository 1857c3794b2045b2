/*
 * Measures one service process serving 1, 4 and 16 drives, each beside one collectd watching the
 * same file systems, and prints their memory, its growth over a long run, the idle context
 * switches and a verdict per goal. PrintFootprintByDriveCount drives it. For each count,
 * RunSideBySide seeds a program directory through SeedServedDrives, starts both programs under the
 * fast fake clock and polls their progress until its deadlines, and DrivesCharted then counts the
 * charts drawn. Only the 16-drive run goes on to the long pass count. The idle probe then runs on
 * a separately seeded 16-drive directory, and the four-drive row is handed back for the comparison
 * with separate instances.
 */
#include "bench/drive_count_footprint.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "bench/fake_clock_run.h"
#include "bench/history_seed.h"
#include "bench/idle_probe.h"
#include "bench/run_progress.h"
#include "os/env.h"

namespace kelvra {
namespace {

namespace fs = std::filesystem;

// Ascending, and the last equals kMostDrives: PrintTable's increments index the runs as 0, 1 and
// 2, and the goals take runs.back() as the 16-drive row and runs.front() as the one-drive row.
constexpr size_t kDriveCounts[] = {1, 4, 16};
constexpr size_t kMostDrives = 16;
// The row handed back for the comparison with four separate processes.
constexpr size_t kComparedWithInstances = 4;
// The service's passes and collectd's reads of each file system are both counted up to this before
// a footprint is read.
constexpr int kPasses = 10;
// 50 hours of fake time: two changes of day, the daily averages' table
// full, the day ring rewritten twice over.
constexpr int kLongPasses = 600;
// Growth from pass 10 to pass 600 still counted flat: two pages.
constexpr long kFlatToleranceKb = 8;
// Bound of the second goal: with one drive at 4000 kB USS, sixteen pass up to 5000 kB.
constexpr double kMostGrowthFactor = 1.25;
// Until both short figures are read, the loop gives up after 60 s of real time.
constexpr uint32_t kShortDeadlineMs = 60000;
// The whole 600-pass run of 16 drives gets 400 s, against the 150 s the x1200 clock needs at a
// quarter second per pass.
constexpr uint32_t kLongDeadlineMs = 400000;
// The instance directories after the program directory's own drive C.
constexpr char kInstanceLetters[] = "defghijklmnopqrstuvwxyz";

// The distinct mount points of the first count directories, in order.
std::vector<std::string> DistinctMounts(const std::vector<std::string>& dirs, size_t count) {
  // Keeps the first appearance of each mount and skips dirs whose MountPointOf is empty: dirs on
  // /a, /a and /b give /a, /b. A count past dirs.size() is cut to the dirs there are.
  std::vector<std::string> mounts;
  for (size_t i = 0; i < count && i < dirs.size(); ++i) {
    const std::string mount = MountPointOf(dirs[i]);
    if (!mount.empty() && std::find(mounts.begin(), mounts.end(), mount) == mounts.end())
      mounts.push_back(mount);
  }
  return mounts;
}

char DriveOf(size_t index) {
  // Index 0 is the program directory's own drive C. Index i above 0 takes instance letter i - 1
  // upper-cased, so 1 gives 'D' and 15 gives 'R'.
  return index == 0 ? 'C' : static_cast<char>(std::toupper(kInstanceLetters[index - 1]));
}

// The directory of drive index in program_dir: its own, then the instance
// directories d, e, ...
std::string DriveDirectory(const std::string& program_dir, size_t index) {
  // Instance directories are named by the lower-case letter: index 1 is program_dir/d, whose drive
  // is D.
  return index == 0 ? program_dir : program_dir + "/" + kInstanceLetters[index - 1];
}

// Makes name under watched.work_dir a program directory serving count
// drives, the one of index i watching watched.dirs[i]: the service, and
// each drive's settings and history. Its path, or empty when it cannot.
std::string SeedServedDrives(const WatchedFileSystems& watched, const std::string& name,
                             size_t count, int64_t today) {
  // The name also names the executable (name + ".exe"), so each drive count gets a program
  // directory and a service of its own.
  const std::string program_dir = watched.work_dir + "/" + name;
  std::error_code error;
  fs::create_directory(program_dir, error);
  // create_directory with an error_code reports no error for a directory that already exists.
  // count is checked against the watched directories and the instance letters, and the service is
  // installed, before any drive is seeded.
  if (error || count > watched.dirs.size() || count > sizeof kInstanceLetters ||
      !InstallService(watched, program_dir, name + ".exe"))
    return {};
  // Drive i is seeded with history leading up to today and watches watched.dirs[i]. The first
  // drive that fails makes the result empty and leaves the partly seeded directory behind.
  for (size_t i = 0; i < count; ++i) {
    const std::string dir = DriveDirectory(program_dir, i);
    fs::create_directory(dir, error);
    if (error || !SeedDriveDirectory(dir, DriveOf(i), watched.dirs[i], today)) return {};
  }
  return program_dir;
}

// How many of the count drives of program_dir have drawn their chart.
size_t DrivesCharted(const std::string& program_dir, size_t count) {
  // Counts only charts that exist as regular files: drive 0's is program_dir/C.jpg and drive 1's
  // is program_dir/d/D.jpg.
  size_t charted = 0;
  for (size_t i = 0; i < count; ++i) {
    std::error_code error;
    const std::string chart =
        DriveDirectory(program_dir, i) + "/" + std::string(1, DriveOf(i)) + ".jpg";
    if (fs::is_regular_file(chart, error)) ++charted;
  }
  return charted;
}

// Gives collectd its own directory and a configuration watching mounts. It returns false when
// either step fails, and RunSideBySide then does not start collectd.
bool SetUpCollectd(const std::string& dir, const std::vector<std::string>& mounts) {
  std::error_code error;
  fs::create_directory(dir, error);
  return !error && WriteSeedFile(dir + "/collectd.conf", CollectdConfigFor(dir, mounts));
}

// One drive count's run: both programs' short figures in together, the charts drawn, and for the
// long run the service's footprints at half and full pass count, the real time taken and, when
// missed, why.
struct SideBySide {
  ServedTogether together;
  size_t charted = 0;
  bool long_measured = false;
  Footprint kelvra_half;  // after half the long passes
  Footprint kelvra_long;
  // Real milliseconds from the start of polling to the poll that saw the long pass count reached.
  uint32_t long_ms = 0;
  std::string long_why;
};

// What every run shares: the preload library's path, collectd's executable (empty when not
// installed), the watched directories (pointed to, not owned) and the day the seeded history ends
// on.
struct Setup {
  std::string faketime;
  std::string collectd;
  const WatchedFileSystems* watched;
  int64_t today;
};

// The service serving count drives beside collectd, under the fast fake
// clock, until the tenth pass of the one and read of the other, and with
// long_passes above 0 on until the service's pass long_passes.
SideBySide RunSideBySide(const Setup& setup, size_t count, int long_passes) {
  Env* env = GetEnv();
  SideBySide run;
  ServedTogether& together = run.together;
  together.drives = count;
  // file_systems counts the distinct mounts, so a row can read "16 drives on 4" when drives share
  // file systems.
  const std::vector<std::string> mounts = DistinctMounts(setup.watched->dirs, count);
  together.file_systems = mounts.size();
  const std::string name = "kelvra-" + std::to_string(count);
  // Each count gets its own directory kelvra-<count>, so the runs share no history or charts.
  const std::string program_dir = SeedServedDrives(*setup.watched, name, count, setup.today);
  if (program_dir.empty()) {
    together.kelvra_why = "cannot set up its program directory " + name;
    return run;
  }
  Child service;
  service.StartUnderFakeClock(program_dir, setup.faketime, kFastFakeClock,
                              {program_dir + "/kelvra"});
  const std::string collectd_dir = setup.watched->work_dir + "/collectd-" + std::to_string(count);
  Child beside;
  // collectd starts only when it is installed and its directory and configuration could be
  // written. Otherwise beside.pid keeps its default of -1, and collectd counts as done from the
  // start.
  if (!setup.collectd.empty() && SetUpCollectd(collectd_dir, mounts))
    beside.StartUnderFakeClock(collectd_dir, setup.faketime, kFastFakeClock,
                               {setup.collectd, "-f", "-C", collectd_dir + "/collectd.conf"});
  bool collectd_done = beside.pid <= 0;
  const uint32_t start = env->TickCount();
  // Polls both programs and reads each footprint once, on the first poll that sees its count
  // reached. The counts come from the programs' files, so a figure may be taken a little after its
  // target pass.
  for (;;) {
    const int passes = ServicePasses(program_dir);
    if (!together.kelvra_measured && passes >= kPasses) {
      together.kelvra = ReadFootprint(service.pid);
      together.kelvra_measured = true;
    }
    // Read only while uss is still negative. With 600 long passes this is the first poll at or
    // after pass 300.
    if (long_passes > 0 && run.kelvra_half.uss < 0 && passes >= long_passes / 2)
      run.kelvra_half = ReadFootprint(service.pid);
    if (long_passes > 0 && !run.long_measured && passes >= long_passes) {
      run.kelvra_long = ReadFootprint(service.pid);
      run.long_measured = true;
      run.long_ms = MsSince(start);
    }
    // As soon as collectd has read each file system ten times, it is measured and stopped, so it
    // does not run on through the service's long stretch.
    if (!collectd_done && CollectdReadsOfEach(collectd_dir, mounts.size()) >= kPasses) {
      together.collectd = ReadFootprint(beside.pid);
      together.collectd_measured = true;
      collectd_done = true;
      beside.Stop();
    }
    const bool short_done = together.kelvra_measured && collectd_done;
    // Ends once the short figures are in and, when a long run was asked for, its last figure too.
    if (short_done && (long_passes <= 0 || run.long_measured)) break;
    const uint32_t elapsed = MsSince(start);
    // The 60 s limit holds only until the short figures are in. After that, only the 400 s limit
    // or the service's own end stops the long run.
    if (!service.Running() || (!short_done && elapsed > kShortDeadlineMs) ||
        elapsed > kLongDeadlineMs)
      break;
    // Polls every 10 ms while the tenth passes are awaited, and every 100 ms during the long run,
    // where a pass takes 250 ms of real time.
    env->SleepMs(short_done ? 100 : 10);
  }
  // Read before Stop, so the reasons below can tell a service that ended on its own from a
  // timeout.
  const bool ended = !service.Running();
  service.Stop();
  beside.Stop();
  // Charts are counted after both programs are stopped, whatever the loop's outcome. PrintTable
  // notes any row whose count differs from its drives.
  run.charted = DrivesCharted(program_dir, count);
  if (!together.kelvra_measured)
    together.kelvra_why =
        ended ? "it ended before its tenth pass" : "fewer than 10 passes within 60 s";
  if (long_passes > 0 && !run.long_measured)
    run.long_why = ended ? "it ended before pass " + std::to_string(long_passes)
                         : "fewer than " + std::to_string(long_passes) + " passes within " +
                               std::to_string(kLongDeadlineMs / 1000) + " s";
  if (setup.collectd.empty())
    together.collectd_why = "not installed";
  else if (!together.collectd_measured)
    together.collectd_why = "fewer than 10 reads of each file system within 60 s";
  return run;
}

// A negative figure, like an unmeasured one, prints as "-".
std::string Figure(bool measured, long value) {
  return measured && value >= 0 ? std::to_string(value) : "-";
}

// What each further drive adds from row a to row b, in kB.
std::string Increment(bool measured, long a, long b, size_t drives_a, size_t drives_b) {
  // Divides the growth by the added drives: 1000 kB with 1 drive and 1300 kB with 4 give +100.0. A
  // missing or negative figure, or no added drives, gives "-".
  if (!measured || a < 0 || b < 0 || drives_b <= drives_a) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%+.1f",
                static_cast<double>(b - a) / static_cast<double>(drives_b - drives_a));
  return text;
}

const char* Verdict(bool measured, bool reached) {
  return !measured ? "NOT MEASURED" : reached ? "PASS" : "FAIL";
}

// Drives sharing file systems give a label such as "16 drives on 4"; otherwise it is just "16".
std::string RowLabel(const ServedTogether& row) {
  std::string label = std::to_string(row.drives);
  if (row.file_systems != row.drives) label += " drives on " + std::to_string(row.file_systems);
  return label;
}

// One row per drive count, with notes on any missing figure or missing charts, then what each
// further drive adds between each pair of counts.
void PrintTable(const std::vector<SideBySide>& runs) {
  std::printf("  %-18s %10s %10s %12s %12s\n", "file systems", "kelvra USS", "kelvra Pss",
              "collectd USS", "collectd Pss");
  for (const SideBySide& run : runs) {
    const ServedTogether& row = run.together;
    std::string note;
    if (!row.kelvra_measured) note += "  kelvra: " + row.kelvra_why;
    if (row.kelvra_measured && run.charted != row.drives)
      note += "  kelvra: only " + std::to_string(run.charted) + " of its drives drew a chart";
    if (!row.collectd_measured) note += "  collectd: " + row.collectd_why;
    std::printf("  %-18s %10s %10s %12s %12s%s\n", RowLabel(row).c_str(),
                Figure(row.kelvra_measured, row.kelvra.uss).c_str(),
                Figure(row.kelvra_measured, row.kelvra.pss).c_str(),
                Figure(row.collectd_measured, row.collectd.uss).c_str(),
                Figure(row.collectd_measured, row.collectd.pss).c_str(), note.c_str());
  }
  // Uses a program's figures only when both rows have them. The indices assume the three counts of
  // kDriveCounts in their order.
  const auto increments = [&](size_t a, size_t b) {
    const ServedTogether& from = runs[a].together;
    const ServedTogether& to = runs[b].together;
    const bool kelvra = from.kelvra_measured && to.kelvra_measured;
    const bool collectd = from.collectd_measured && to.collectd_measured;
    const std::string label =
        "each, " + std::to_string(from.drives) + " -> " + std::to_string(to.drives);
    std::printf(
        "  %-18s %10s %10s %12s %12s\n", label.c_str(),
        Increment(kelvra, from.kelvra.uss, to.kelvra.uss, from.drives, to.drives).c_str(),
        Increment(kelvra, from.kelvra.pss, to.kelvra.pss, from.drives, to.drives).c_str(),
        Increment(collectd, from.collectd.uss, to.collectd.uss, from.drives, to.drives).c_str(),
        Increment(collectd, from.collectd.pss, to.collectd.pss, from.drives, to.drives).c_str());
  };
  std::printf("  further file systems, kB each:\n");
  increments(0, 1);
  increments(1, 2);
  // From the first row straight to the last, 1 -> 16.
  increments(0, 2);
}

// The idle probe's result in words, or its reason when not measured. "some began or ended" marks a
// thread set that changed over the stretch.
std::string SwitchesText(const IdleSwitches& idle) {
  if (!idle.measured) return "not measured (" + idle.why + ")";
  return std::to_string(idle.threads) + " threads" +
         (idle.same_threads ? "" : " (some began or ended)") + ", " +
         std::to_string(idle.voluntary) + " voluntary and " + std::to_string(idle.involuntary) +
         " involuntary switches";
}

}  // namespace

ServedTogether PrintFootprintByDriveCount(const std::string& faketime, const std::string& collectd,
                                          const WatchedFileSystems& watched, int64_t today) {
  const Setup setup{faketime, collectd, &watched, today};
  std::vector<SideBySide> runs;
  // Only the 16-drive run goes on to kLongPasses; the others stop after their tenth pass.
  for (const size_t count : kDriveCounts)
    runs.push_back(RunSideBySide(setup, count, count == kMostDrives ? kLongPasses : 0));

  // The idle probe gets a program directory of its own, freshly seeded, and collectd a directory
  // of its own.
  const std::string idle_dir = SeedServedDrives(watched, "kelvra-idle", kMostDrives, today);
  const std::string idle_collectd_dir = watched.work_dir + "/collectd-idle";
  const std::vector<std::string> all_mounts = DistinctMounts(watched.dirs, kMostDrives);
  IdleProbe idle;
  // These reasons stand when the directory cannot be seeded. Once it is seeded, ProbeIdleSwitches'
  // result replaces both.
  idle.kelvra.why = "cannot set up its program directory";
  idle.collectd.why = "cannot set up " + idle_collectd_dir;
  if (!idle_dir.empty()) {
    // collectd is handed over empty when it is not installed or its directory cannot be set up.
    const bool collectd_ready = !collectd.empty() && SetUpCollectd(idle_collectd_dir, all_mounts);
    idle = ProbeIdleSwitches(idle_dir, faketime, collectd_ready ? collectd : std::string(),
                             idle_collectd_dir, all_mounts.size());
  }

  std::printf("footprint by file systems watched: %zu distinct file system%s for %zu drives (%s)\n",
              watched.distinct, watched.distinct == 1 ? "" : "s", kMostDrives,
              watched.what.c_str());
  std::printf(
      "  one kelvra serving its own drive and an instance directory for each further one, one "
      "collectd (df, csv) watching the same; each pair alone, after %d passes (kB):\n",
      kPasses);
  PrintTable(runs);

  // The goals rest on the last row (16 drives) and the first (one drive).
  const SideBySide& most = runs.back();
  const ServedTogether& one = runs.front().together;
  // The growth figures need both the pass-10 and the pass-600 footprints of the same 16-drive
  // process.
  const bool flat_measured = most.together.kelvra_measured && most.long_measured;
  const Footprint& at_10 = most.together.kelvra;
  const Footprint& at_half = most.kelvra_half;
  const Footprint& at_long = most.kelvra_long;
  // kLongPasses * 5 / 60 turns 600 five-minute passes into 50 hours, and kLongPasses / 4 gives the
  // 150 s they take at a quarter second each.
  if (flat_measured)
    std::printf(
        "  kelvra with %zu over %d passes (%d h of service, in %.0f s of real time; the x1200 "
        "clock gives them in %d s), after pass %d / %d / %d:\n    anonymous %ld / %ld / %ld, "
        "USS %ld / %ld / %ld, of which libfaketime and libm %ld / %ld / %ld\n",
        most.together.drives, kLongPasses, kLongPasses * 5 / 60, most.long_ms / 1000.0,
        kLongPasses / 4, kPasses, kLongPasses / 2, kLongPasses, at_10.anon, at_half.anon,
        at_long.anon, at_10.uss, at_half.uss, at_long.uss, at_10.faketime_uss, at_half.faketime_uss,
        at_long.faketime_uss);
  else
    std::printf(
        "  kelvra with %zu over %d passes: not measured (%s)\n", most.together.drives, kLongPasses,
        most.together.kelvra_measured ? most.long_why.c_str() : most.together.kelvra_why.c_str());
  std::printf(
      "  idle between two passes, %zu drives (x10 clock, a pass every 30 s: %u s of real time "
      "after the first pass):\n    kelvra:   %s\n    collectd: %s\n",
      kMostDrives, idle.stretch_ms / 1000, SwitchesText(idle.kelvra).c_str(),
      SwitchesText(idle.collectd).c_str());

  std::printf("  goals (reported; the run goes on either way):\n");
  {
    // Compares the service's USS with collectd's at 16 drives, and only when both were measured.
    const bool measured = most.together.kelvra_measured && most.together.collectd_measured;
    const std::string text = measured ? std::to_string(most.together.kelvra.uss) +
                                            " <= " + std::to_string(most.together.collectd.uss)
                                      : "";
    std::printf(
        "    %-44s %-44s %s\n", "USS with 16 <= collectd's with 16", text.c_str(),
        Verdict(measured, measured && most.together.kelvra.uss <= most.together.collectd.uss));
  }
  {
    const bool measured = most.together.kelvra_measured && one.kelvra_measured;
    // The bound of 1.25 times the one-drive USS, compared as a double, so it keeps the fraction.
    const double limit = kMostGrowthFactor * static_cast<double>(one.kelvra.uss);
    char text[64] = "";
    if (measured)
      std::snprintf(text, sizeof text, "%ld <= %.0f (1.25 x %ld)", most.together.kelvra.uss, limit,
                    one.kelvra.uss);
    std::printf("    %-44s %-44s %s\n", "USS with 16 <= 1.25 x its own with 1", text,
                Verdict(measured, measured && most.together.kelvra.uss <= limit));
  }
  {
    // libfaketime and the maths library it loads are the bench's, not the
    // service's; their pages come in as the fake clock is read.
    const long anon_growth = at_long.anon - at_10.anon;
    // Each USS loses libfaketime's share first: USS 5000 with 300 of it libfaketime's at pass 10,
    // and 5010 with 306 at pass 600, give +4.
    const long uss_growth = (at_long.uss - at_long.faketime_uss) - (at_10.uss - at_10.faketime_uss);
    char text[64] = "";
    if (flat_measured)
      std::snprintf(text, sizeof text, "anonymous %+ld, USS %+ld without libfaketime", anon_growth,
                    uss_growth);
    char goal[64];
    std::snprintf(goal, sizeof goal, "flat from pass %d to %d (within %ld kB)", kPasses,
                  kLongPasses, kFlatToleranceKb);
    // Both growths must stay within the 8 kB tolerance; the anonymous growth is taken as it is.
    std::printf(
        "    %-44s %-44s %s\n", goal, text,
        Verdict(flat_measured, anon_growth <= kFlatToleranceKb && uss_growth <= kFlatToleranceKb));
  }
  {
    // Passes only when the thread set stayed the same and the service made no switch of either
    // kind over the stretch.
    const IdleSwitches& k = idle.kelvra;
    const std::string text = k.measured
                                 ? std::to_string(k.voluntary + k.involuntary) + " switches in " +
                                       std::to_string(idle.stretch_ms / 1000) + " s"
                                 : "";
    std::printf("    %-44s %-44s %s\n", "no context switch between passes while idle", text.c_str(),
                Verdict(k.measured, k.same_threads && k.voluntary == 0 && k.involuntary == 0));
  }
  // Hands back the four-drive row for the comparison with separate instances, or an empty row if
  // kDriveCounts lacks that count.
  for (const SideBySide& run : runs)
    if (run.together.drives == kComparedWithInstances) return run.together;
  return ServedTogether();
}

}  // namespace kelvra
