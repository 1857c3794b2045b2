#include "drives/drives.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "drives/mount_table.h"
#include "identity/app_paths.h"
#include "os/bounded_worker.h"
#include "report/event_codes.h"
#include "report/event_log.h"
#include "text/text_helpers.h"

namespace kelvra {
namespace {

constexpr char kLinkFolder[] = "dosdevices/";
constexpr int32_t kCodeDriveNoAnswer = 30002;
// How long the queries of a tick may share one thread before each gets its
// own: a sound file system answers in far less.
constexpr uint32_t kQuickAnswerMs = 50;

// The link for a letter in the link folder, lower-case name first; empty
// when neither form exists. An entry of any kind counts.
std::string LinkPath(const DriveRoute& route, char upper_letter) {
  const std::string folder = GetAppPath("") + route.Dir + kLinkFolder;
  Env* env = GetEnv();
  for (const char letter : {static_cast<char>(upper_letter + 32), upper_letter}) {
    const std::string path = folder + letter + ':';
    if (env->GetFileType(path, false) != FileType::kMissing) return path;
  }
  return {};
}

// One worker per directory, kept for the process's lifetime: a query that
// hangs keeps its worker busy, and only that directory waits for it.
using WorkerMap = std::map<std::string, std::unique_ptr<BoundedWorker>>;

WorkerMap& Workers() {
  static auto* workers = new WorkerMap;
  return *workers;
}

BoundedWorker& WorkerFor(const std::string& directory) {
  std::unique_ptr<BoundedWorker>& worker = Workers()[directory];
  if (!worker) worker = std::make_unique<BoundedWorker>();
  return *worker;
}

void LogNoAnswer(tLog& log, const std::string& drive_text, const std::string& directory,
                 const std::string& error) {
  LogEvent(log, kCodeDriveNoAnswer,
           "[Function=DiskSpaceLib.DoItAll][Drive=" + drive_text + "][MountPoint=" + directory +
               "][Error=" + error + "][Note=The drive counts as not queried in this check]");
}

void NoteUnmeasured(DriveQueryMemory& memory, tLog& log, const std::string& drive_text,
                    const std::string& why) {
  const int64_t today = DayNumber(GetEnv()->Now());
  if (memory.LastUnmeasuredDayLogged == today) return;
  memory.LastUnmeasuredDayLogged = today;
  LogEvent(log, kCodeDriveUnmeasured,
           "[Function=DiskSpaceLib.DoItAll][Drive=" + drive_text + "][Error=" + why +
               "][Note=The drive counts as not queried in this check]");
}

// The mount table, read at most once for all the drives of one
// measurement, and only when a drive asks.
class MountTableOnce {
 public:
  // Null when the table cannot be read.
  const std::string* Get() {
    if (!read_) readable_ = GetEnv()->ReadFile("/proc/self/mountinfo", &table_);
    read_ = true;
    return readable_ ? &table_ : nullptr;
  }

 private:
  bool read_ = false;
  bool readable_ = false;
  std::string table_;
};

// Whether the mount table names a file system mounted at directory itself.
// A table that cannot be read counts as saying so: the drive is then
// measured as it would be without the setting.
bool MountedAt(const std::string& directory, MountTableOnce& mounts) {
  const std::string* table = mounts.Get();
  return table == nullptr || MountOf(*table, directory).mount_point == NormalPath(directory);
}

// Why the query of directory failed with error.
std::string WhyQueryFailed(const std::string& directory, int error) {
  if (error == ENOTCONN || error == ESTALE)
    return "stale mount at " + QuoteExcerpt(directory) + " (" + std::strerror(error) + ")";
  if (error == ENOENT && GetEnv()->GetFileType(directory, false) == FileType::kSymlink) {
    std::string target;
    GetEnv()->ReadSymlink(directory, &target);
    return "the link " + QuoteExcerpt(directory) + " points to " + QuoteExcerpt(target) +
           ", which does not exist";
  }
  return QuoteExcerpt(directory) + ": " + (error != 0 ? std::strerror(error) : "cannot be queried");
}

// True when the route's settings give the letter a directory of their own
// (*mount; empty when the setting was refused).
bool MountSettingApplies(const DriveRoute& route, char upper_letter, std::string* mount) {
  if (route.MountLetter == 0 || route.MountLetter != upper_letter) return false;
  *mount = route.Mount;
  return true;
}

// Why a drive number addresses no directory.
std::string WhyNoDirectory(const DriveRoute& route, int32_t drive_number) {
  const int32_t low_bits = drive_number & 0xFF;
  if (low_bits > 26) return "the setting names no drive letter A to Z";
  std::string mount;
  if (MountSettingApplies(route, static_cast<char>('@' + low_bits), &mount))
    return "the Mount setting was refused";
  const char letter = static_cast<char>('a' + low_bits - 1);
  return std::string("no link ") + kLinkFolder + letter + ": in the program directory";
}

}  // namespace

const char kNotMounted[] = "not mounted";

int32_t DriveNumber(const std::string& drive) {
  const int32_t code = drive.empty() ? 0 : static_cast<unsigned char>(drive[0]);
  return code - 64;
}

std::string DriveDirectory(const DriveRoute& route, int32_t drive_number) {
  const int32_t low_bits = drive_number & 0xFF;
  if (low_bits == 0) return ".";
  if (low_bits > 26) return {};
  const char letter = static_cast<char>('@' + low_bits);
  std::string mount;
  if (MountSettingApplies(route, letter, &mount)) return mount;
  const std::string link = LinkPath(route, letter);
  if (!link.empty()) return link;
  if (letter == 'C') return "/";
  return {};
}

namespace {

// The directory the drive addresses, into *directory; false, with *why
// said, when it addresses none.
bool ResolveDirectory(const DriveRoute& route, int32_t drive_number, MountTableOnce& mounts,
                      std::string* directory, std::string* why) {
  try {
    *directory = DriveDirectory(route, drive_number);
  } catch (...) {
    *why = "its link cannot be looked at";
    return false;
  }
  if (directory->empty()) {
    *why = WhyNoDirectory(route, drive_number);
    return false;
  }
  if (route.MountRequired && !route.Mount.empty() && *directory == route.Mount &&
      !MountedAt(route.Mount, mounts)) {
    *why = std::string(kNotMounted) + ": nothing is mounted at " + QuoteExcerpt(route.Mount);
    return false;
  }
  return true;
}

// What the answer of a query of directory that ended in time says.
void TakeAnswer(const std::string& directory, const DiskSpace& answer, DriveMeasurement* m) {
  if (answer.Total >= 0 && answer.Free >= 0) {
    m->Result = DriveMeasurement::kDone;
    m->Space = answer;
    return;
  }
  m->Result = DriveMeasurement::kFailed;
  m->Why = WhyQueryFailed(directory, answer.Error);
}

// Why a query that did not end in time (or never started) has no answer.
std::string WhyNoAnswer(BoundedWorker::Outcome outcome) {
  switch (outcome) {
    case BoundedWorker::Outcome::kTimedOut:
      return "no answer within " + std::to_string(kDriveQueryTimeoutMs / 1000) + " s";
    case BoundedWorker::Outcome::kStillBusy:
      return "an earlier query has not answered yet";
    case BoundedWorker::Outcome::kNoWorker:
    case BoundedWorker::Outcome::kDone:
      break;
  }
  return "no thread to run the query";
}

DriveMeasurement Measure(const DriveRoute& route, int32_t drive_number) {
  DriveMeasurement m;
  MountTableOnce mounts;
  if (!ResolveDirectory(route, drive_number, mounts, &m.Directory, &m.Why)) return m;
  Env* env = GetEnv();
  const std::string directory = m.Directory;
  const std::function<DiskSpace()> query = [env, directory] { return env->DiskSpaceAt(directory); };
  DiskSpace answer;
  const BoundedWorker::Outcome outcome =
      WorkerFor(directory).RunFor(query, kDriveQueryTimeoutMs, &answer);
  if (outcome == BoundedWorker::Outcome::kDone) {
    TakeAnswer(directory, answer, &m);
  } else {
    m.Result = DriveMeasurement::kNoAnswer;
    m.Why = WhyNoAnswer(outcome);
  }
  return m;
}

}  // namespace

DiskSpace ReportDriveMeasurement(DriveQueryMemory& memory, tLog& log, const std::string& drive_text,
                                 const DriveMeasurement& measured, std::string* why) {
  if (why != nullptr) *why = measured.Why;
  switch (measured.Result) {
    case DriveMeasurement::kDone:
      memory.LastUnmeasuredDayLogged = 0;
      break;
    case DriveMeasurement::kFailed:
      NoteUnmeasured(memory, log, drive_text, measured.Why);
      break;
    case DriveMeasurement::kNoAnswer:
      LogNoAnswer(log, drive_text, measured.Directory, measured.Why);
      break;
  }
  return measured.Result == DriveMeasurement::kDone ? measured.Space : DiskSpace{};
}

DiskSpace QueryDriveSpace(DriveQueryMemory& memory, tLog& log, const DriveRoute& route,
                          const std::string& drive_text, int32_t drive_number, std::string* why) {
  return ReportDriveMeasurement(memory, log, drive_text, Measure(route, drive_number), why);
}

DiskSpace MeasureDriveSpace(const DriveRoute& route, int32_t drive_number, std::string* why) {
  const DriveMeasurement m = Measure(route, drive_number);
  *why = m.Result == DriveMeasurement::kNoAnswer ? QuoteExcerpt(m.Directory) + ": " + m.Why : m.Why;
  return m.Result == DriveMeasurement::kDone ? m.Space : DiskSpace{};
}

void MeasureDrivesAtOnce(const std::vector<DriveToMeasure>& drives,
                         const std::function<void(size_t, const DriveMeasurement&)>& ready) {
  Env* env = GetEnv();
  // One query per directory: drives that share one share its answer.
  struct Pending {
    std::vector<size_t> drives;
    std::string directory;
    BoundedWorker* worker = nullptr;
    std::shared_ptr<DiskSpace> answer;
  };
  std::vector<Pending> pending;
  std::vector<std::pair<size_t, DriveMeasurement>> told_at_once;
  MountTableOnce mounts;
  for (size_t i = 0; i < drives.size(); ++i) {
    DriveMeasurement m;
    if (!ResolveDirectory(drives[i].Route, drives[i].DriveNumber, mounts, &m.Directory, &m.Why)) {
      told_at_once.emplace_back(i, m);
      continue;
    }
    bool shared = false;
    for (Pending& p : pending) {
      if (p.directory != m.Directory) continue;
      p.drives.push_back(i);
      shared = true;
    }
    if (shared) continue;
    Pending p;
    p.drives.push_back(i);
    p.directory = m.Directory;
    p.worker = &WorkerFor(m.Directory);
    p.answer = std::make_shared<DiskSpace>();
    pending.push_back(std::move(p));
  }
  // Queued together: sound file systems answer at once, one after another
  // on one thread.
  std::vector<BoundedWorker*> workers;
  std::vector<std::function<void()>> jobs;
  for (const Pending& p : pending) {
    workers.push_back(p.worker);
    const std::string directory = p.directory;
    const std::shared_ptr<DiskSpace> answer = p.answer;
    jobs.push_back([env, directory, answer] { *answer = env->DiskSpaceAt(directory); });
  }
  const std::vector<BoundedWorker::Outcome> started =
      BoundedWorker::StartTogether(workers, std::move(jobs));
  for (size_t k = pending.size(); k-- > 0;) {
    if (started[k] == BoundedWorker::Outcome::kDone) continue;
    for (const size_t index : pending[k].drives) {
      DriveMeasurement m;
      m.Directory = pending[k].directory;
      m.Result = DriveMeasurement::kNoAnswer;
      m.Why = WhyNoAnswer(started[k]);
      told_at_once.emplace_back(index, m);
    }
    pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(k));
  }
  for (const auto& [index, m] : told_at_once) ready(index, m);

  // Every query runs now; each answer is taken as it comes, and what has
  // not come when the time is up counts as no answer.
  const uint32_t started_tick = env->TickCount();
  std::vector<int> fds;
  // A query alone holds up no other: it is waited for as a single query is.
  bool threads_of_their_own = pending.size() < 2;
  while (!pending.empty()) {
    fds.clear();
    for (const Pending& p : pending) fds.push_back(p.worker->DoneFd());
    uint32_t elapsed = env->TickCount() - started_tick;
    uint32_t left = elapsed >= kDriveQueryTimeoutMs ? 0 : kDriveQueryTimeoutMs - elapsed;
    const uint32_t wait = threads_of_their_own ? left : std::min(left, kQuickAnswerMs);
    int answered = env->WaitAnyReadable(fds.data(), fds.size(), wait);
    elapsed = env->TickCount() - started_tick;
    if (answered < 0 && elapsed < kDriveQueryTimeoutMs) {
      // Slow to answer: one that hangs may hold up those queued behind it
      // on its thread, so each query still queued gets a thread of its own.
      if (!threads_of_their_own) BoundedWorker::StartThreadsForWaitingJobs();
      threads_of_their_own = true;
      continue;
    }
    const size_t first = answered >= 0 ? static_cast<size_t>(answered) : 0;
    const size_t end = answered >= 0 ? first + 1 : pending.size();
    std::vector<Pending> taken(std::make_move_iterator(pending.begin() + first),
                               std::make_move_iterator(pending.begin() + end));
    pending.erase(pending.begin() + first, pending.begin() + end);
    for (Pending& p : taken) {
      DriveMeasurement m;
      m.Directory = p.directory;
      const BoundedWorker::Outcome outcome = p.worker->Collect();
      if (outcome == BoundedWorker::Outcome::kDone) {
        TakeAnswer(p.directory, *p.answer, &m);
      } else {
        m.Result = DriveMeasurement::kNoAnswer;
        m.Why = WhyNoAnswer(outcome);
      }
      for (const size_t index : p.drives) ready(index, m);
    }
  }
}

namespace {

constexpr uint32_t kMountTableKeptMs = 60 * 60 * 1000;

}  // namespace

std::string DriveMountPoint(DriveQueryMemory& memory, const DriveRoute& route,
                            int32_t drive_number) {
  const std::string directory = DriveDirectory(route, drive_number);
  if (directory.empty()) return {};
  Env* env = GetEnv();
  std::string path = directory;
  const char letter = static_cast<char>('@' + (drive_number & 0xFF));
  std::string mount;
  const std::string program_dir = GetAppPath("") + route.Dir;
  if ((drive_number & 0xFF) != 0 && MountSettingApplies(route, letter, &mount)) {
    // The Mount setting names the directory itself, absolute.
  } else if (env->GetFileType(directory, false) == FileType::kSymlink) {
    std::string target;
    if (!env->ReadSymlink(directory, &target)) return directory;
    // A relative target counts from the link's folder.
    path = target.empty() || target[0] == '/' ? target : program_dir + kLinkFolder + target;
  } else if (directory[0] != '/') {
    path = program_dir + directory;
  }
  // Generating the mount table costs the kernel more than the rest of the
  // metrics, and a pass asks at every check; mounts seldom change. So the
  // table is read again only for another path or once an hour. Asking the
  // path itself which mount holds it could hang on a dead mount.
  const uint32_t now = env->TickCount();
  if (memory.MountPointValid && memory.MountPointPath == path &&
      now - memory.MountPointReadTick < kMountTableKeptMs)
    return memory.MountPoint;
  std::string table;
  if (!env->ReadFile("/proc/self/mountinfo", &table)) return directory;
  std::string mount_point = MountPointOf(table, path);
  if (mount_point.empty()) mount_point = directory;
  memory.MountPointValid = true;
  memory.MountPointPath = path;
  memory.MountPointReadTick = now;
  memory.MountPoint = mount_point;
  return mount_point;
}

void WaitForDriveQueriesForTesting() {
  for (const auto& entry : Workers()) entry.second->WaitIdleForTesting();
}

}  // namespace kelvra
