/*
 * Maps drive numbers to directories through links in the program directory's dosdevices folder. It
 * then queries each directory's size and free space on a worker thread kept for that directory,
 * with a time limit. A query stuck on a dead mount occupies only its own worker, and later queries
 * of that directory are reported as still busy. Each failure yields DiskSpace{}, and worker
 * failures also log event 30002.
 */
#include "monitor/drives.h"

#include <functional>
#include <map>
#include <memory>

#include "os/bounded_worker.h"
#include "support/app_paths.h"
#include "support/event_log.h"

namespace kelvra {
namespace {

constexpr char kLinkFolder[] = "dosdevices/";
constexpr int32_t kCodeDriveNoAnswer = 30002;

// The link for a letter in the link folder, lower-case name first; empty
// when neither form exists. An entry of any kind counts.
std::string LinkPath(char upper_letter) {
  const std::string folder = GetAppPath("") + kLinkFolder;
  Env* env = GetEnv();
  // Adding 32 gives the ASCII lower-case letter, so 'D' tries "d:" before "D:".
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
  // Allocated and never deleted, so process exit runs no BoundedWorker destructor, even for a hung
  // worker.
  static auto* workers = new WorkerMap;
  return *workers;
}

BoundedWorker& WorkerFor(const std::string& directory) {
  // operator[] inserts an empty slot for a new directory, which the next line fills; later calls
  // reuse that worker.
  std::unique_ptr<BoundedWorker>& worker = Workers()[directory];
  if (!worker) worker = std::make_unique<BoundedWorker>();
  return *worker;
}

void LogNoAnswer(const std::string& drive_text, const std::string& directory,
                 const std::string& error) {
  LogEvent(kCodeDriveNoAnswer, "[Function=DiskSpaceLib.DoItAll][Drive=" + drive_text +
                                   "][MountPoint=" + directory + "][Error=" + error +
                                   "][Note=The drive counts as not queried in this check]");
}

}  // namespace

int32_t DriveNumber(const std::string& drive) {
  // The cast through unsigned char keeps bytes above 127 positive. "c" gives 99 - 64 = 35, and an
  // empty text gives -64.
  const int32_t code = drive.empty() ? 0 : static_cast<unsigned char>(drive[0]);
  return code - 64;
}

std::string DriveDirectory(int32_t drive_number) {
  // Only the low byte counts: 259 (0x103) addresses C just as 3 does, and -64 becomes 192, which
  // addresses nothing.
  const int32_t low_bits = drive_number & 0xFF;
  if (low_bits == 0) return ".";
  if (low_bits > 26) return {};
  // '@' comes just before 'A', so 3 gives 'C'.
  const char letter = static_cast<char>('@' + low_bits);
  const std::string link = LinkPath(letter);
  if (!link.empty()) return link;
  // The root stands in for C only when no link for C exists.
  if (letter == 'C') return "/";
  return {};
}

DiskSpace QueryDriveSpace(const std::string& drive_text, int32_t drive_number) {
  std::string directory;
  try {
    directory = DriveDirectory(drive_number);
  } catch (...) {
    return DiskSpace{};  // a drive that cannot be queried reads as -1
  }
  if (directory.empty()) return DiskSpace{};

  Env* env = GetEnv();
  // env and directory are captured by value, so the query stays valid on the worker after this
  // call returns on a time-out.
  const std::function<DiskSpace()> query = [env, directory] { return env->DiskSpaceAt(directory); };
  DiskSpace space;
  switch (WorkerFor(directory).RunFor(query, kDriveQueryTimeoutMs, &space)) {
    case BoundedWorker::Outcome::kDone:
      return space;
    case BoundedWorker::Outcome::kTimedOut:
      LogNoAnswer(drive_text, directory,
                  "no answer within " + std::to_string(kDriveQueryTimeoutMs / 1000) + " s");
      break;
    case BoundedWorker::Outcome::kStillBusy:
      LogNoAnswer(drive_text, directory, "an earlier query has not answered yet");
      break;
    case BoundedWorker::Outcome::kNoWorker:
      LogNoAnswer(drive_text, directory, "no thread to run the query");
      break;
  }
  // Every outcome other than kDone ends here, giving -1 for both figures.
  return DiskSpace{};
}

void WaitForDriveQueriesForTesting() {
  for (const auto& entry : Workers()) entry.second->WaitIdleForTesting();
}

}  // namespace kelvra
