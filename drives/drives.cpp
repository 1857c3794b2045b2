#include "drives/drives.h"

#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <memory>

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
  LogEvent(log, kCodeDriveNoAnswer, "[Function=DiskSpaceLib.DoItAll][Drive=" + drive_text +
                                   "][MountPoint=" + directory + "][Error=" + error +
                                   "][Note=The drive counts as not queried in this check]");
}

void NoteUnmeasured(DriveQueryMemory& memory, tLog& log, const std::string& drive_text,
                    const std::string& why) {
  const int64_t today = DayNumber(GetEnv()->Now());
  if (memory.LastUnmeasuredDayLogged == today) return;
  memory.LastUnmeasuredDayLogged = today;
  LogEvent(log, kCodeDriveUnmeasured, "[Function=DiskSpaceLib.DoItAll][Drive=" + drive_text +
                                     "][Error=" + why +
                                     "][Note=The drive counts as not queried in this check]");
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

// How a measurement ended, for the caller that logs it.
enum class Measured { kDone, kFailed, kNoAnswer };

// *directory is the directory the drive addresses, when it addresses one.
Measured Measure(const DriveRoute& route, int32_t drive_number, DiskSpace* space,
                 std::string* why, std::string* directory_out) {
  why->clear();
  *space = DiskSpace{};  // a drive that cannot be queried reads as -1
  std::string& directory = *directory_out;
  try {
    directory = DriveDirectory(route, drive_number);
  } catch (...) {
    *why = "its link cannot be looked at";
    return Measured::kFailed;
  }
  if (directory.empty()) {
    *why = WhyNoDirectory(route, drive_number);
    return Measured::kFailed;
  }

  Env* env = GetEnv();
  const std::function<DiskSpace()> query = [env, directory] { return env->DiskSpaceAt(directory); };
  DiskSpace answer;
  switch (WorkerFor(directory).RunFor(query, kDriveQueryTimeoutMs, &answer)) {
    case BoundedWorker::Outcome::kDone:
      if (answer.Total >= 0 && answer.Free >= 0) {
        *space = answer;
        return Measured::kDone;
      }
      *why = WhyQueryFailed(directory, answer.Error);
      return Measured::kFailed;
    case BoundedWorker::Outcome::kTimedOut:
      *why = "no answer within " + std::to_string(kDriveQueryTimeoutMs / 1000) + " s";
      break;
    case BoundedWorker::Outcome::kStillBusy:
      *why = "an earlier query has not answered yet";
      break;
    case BoundedWorker::Outcome::kNoWorker:
      *why = "no thread to run the query";
      break;
  }
  return Measured::kNoAnswer;
}

}  // namespace

DiskSpace QueryDriveSpace(DriveQueryMemory& memory, tLog& log, const DriveRoute& route,
                          const std::string& drive_text, int32_t drive_number, std::string* why) {
  std::string reason;
  std::string& out = why != nullptr ? *why : reason;
  DiskSpace space;
  std::string directory;
  switch (Measure(route, drive_number, &space, &out, &directory)) {
    case Measured::kDone:
      memory.LastUnmeasuredDayLogged = 0;
      break;
    case Measured::kFailed:
      NoteUnmeasured(memory, log, drive_text, out);
      break;
    case Measured::kNoAnswer:
      LogNoAnswer(log, drive_text, directory, out);
      break;
  }
  return space;
}

DiskSpace MeasureDriveSpace(const DriveRoute& route, int32_t drive_number, std::string* why) {
  DiskSpace space;
  std::string directory;
  if (Measure(route, drive_number, &space, why, &directory) == Measured::kNoAnswer)
    *why = QuoteExcerpt(directory) + ": " + *why;
  return space;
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
