/*
 * Runs the service and, when given, collectd under the slow fake clock. It waits for each one's
 * first pass or read and lets them settle. It then reads every thread's context switches before
 * and after a quiet stretch, and Compare turns the two snapshots into one IdleSwitches. Pass and
 * read counts taken around the stretch reject any figure that caught real work.
 */
#include "bench/idle_probe.h"

#include <map>

#include "bench/fake_clock_run.h"
#include "bench/proc_figures.h"
#include "bench/run_progress.h"
#include "os/env.h"

namespace kelvra {
namespace {

constexpr uint32_t kFirstPassDeadlineMs = 20000;
constexpr uint32_t kSettleMs = 2000;
constexpr uint32_t kStretchMs = 10000;

// The switches from before to after; threads that began or ended make the
// figure say so.
IdleSwitches Compare(const std::map<pid_t, ThreadSwitches>& before,
                     const std::map<pid_t, ThreadSwitches>& after) {
  IdleSwitches idle;
  // An empty snapshot on either side is taken to mean that the process had ended.
  idle.measured = !before.empty() && !after.empty();
  if (!idle.measured) idle.why = "the process ended";
  idle.threads = before.size();
  // The size check catches threads that only ended. The loop below catches a thread that began
  // even when the sizes match.
  idle.same_threads = before.size() == after.size();
  for (const auto& [tid, later] : after) {
    const auto earlier = before.find(tid);
    // A thread missing from before began during the stretch, so all of its switches fall inside
    // it.
    if (earlier == before.end()) {
      idle.same_threads = false;
      idle.voluntary += later.voluntary;
      idle.involuntary += later.involuntary;
      continue;
    }
    idle.voluntary += later.voluntary - earlier->second.voluntary;
    idle.involuntary += later.involuntary - earlier->second.involuntary;
  }
  return idle;
}

}  // namespace

IdleProbe ProbeIdleSwitches(const std::string& program_dir, const std::string& faketime,
                            const std::string& collectd, const std::string& collectd_dir,
                            size_t collectd_mounts) {
  Env* env = GetEnv();
  IdleProbe probe;
  probe.stretch_ms = kStretchMs;
  probe.collectd.why = "not installed";
  Child service;
  service.StartUnderFakeClock(program_dir, faketime, kSlowFakeClock, {program_dir + "/kelvra"});
  Child beside;
  if (!collectd.empty())
    beside.StartUnderFakeClock(collectd_dir, faketime, kSlowFakeClock,
                               {collectd, "-f", "-C", collectd_dir + "/collectd.conf"});
  // The why is set here and is kept, because the collectd figures are filled in only when
  // beside.pid > 0.
  if (!collectd.empty() && beside.pid <= 0) probe.collectd.why = "could not be started";
  const auto collectd_reads = [&] { return CollectdReadsOfEach(collectd_dir, collectd_mounts); };

  const uint32_t start = env->TickCount();
  bool service_ready = false;
  // A collectd that is not running counts as ready, so it never holds up the wait.
  bool collectd_ready = beside.pid <= 0;
  // The wait ends early when the service exits, leaving service_ready false.
  while (MsSince(start) < kFirstPassDeadlineMs && service.Running()) {
    service_ready = service_ready || ServicePasses(program_dir) >= 1;
    collectd_ready = collectd_ready || collectd_reads() >= 1;
    if (service_ready && collectd_ready) break;
    env->SleepMs(10);
  }
  if (!service_ready) {
    probe.kelvra.why = "no first pass within 20 s";
  } else {
    env->SleepMs(kSettleMs);
    // These counts are compared after the stretch. A change means the process worked during it, so
    // its switches are not idle ones.
    const int passes = ServicePasses(program_dir);
    const int reads = collectd_reads();
    // The snapshots are taken only after the settle and the counts, so the stretch covers nothing
    // but the sleep below.
    const std::map<pid_t, ThreadSwitches> service_before = ReadThreadSwitches(service.pid);
    const std::map<pid_t, ThreadSwitches> collectd_before =
        beside.pid > 0 ? ReadThreadSwitches(beside.pid) : std::map<pid_t, ThreadSwitches>();
    env->SleepMs(kStretchMs);
    const std::map<pid_t, ThreadSwitches> service_after = ReadThreadSwitches(service.pid);
    const std::map<pid_t, ThreadSwitches> collectd_after =
        beside.pid > 0 ? ReadThreadSwitches(beside.pid) : std::map<pid_t, ThreadSwitches>();
    probe.kelvra = Compare(service_before, service_after);
    if (probe.kelvra.measured && ServicePasses(program_dir) != passes) {
      probe.kelvra.measured = false;
      probe.kelvra.why = "a pass came within the stretch";
    }
    if (beside.pid > 0) {
      probe.collectd = Compare(collectd_before, collectd_after);
      // The service can be ready while collectd never read, since the wait ended at the deadline.
      // Collectd's figure is then rejected even though it was computed.
      if (!collectd_ready) {
        probe.collectd.measured = false;
        probe.collectd.why = "no first read within 20 s";
      } else if (probe.collectd.measured && collectd_reads() != reads) {
        probe.collectd.measured = false;
        probe.collectd.why = "a read came within the stretch";
      }
    }
  }
  service.Stop();
  beside.Stop();
  return probe;
}

}  // namespace kelvra
