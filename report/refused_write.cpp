#include "report/refused_write.h"

#include <cerrno>
#include <cstring>
#include <iterator>
#include <map>
#include <mutex>

#include "common/date_time.h"
#include "os/env.h"
#include "report/event_codes.h"
#include "report/event_log.h"
#include "text/text_helpers.h"

namespace kelvra {
namespace {

std::mutex gMutex;
// Day number of the last report, by file name; only files refused now.
std::map<std::string, int64_t>& LastReported() {
  static auto* days = new std::map<std::string, int64_t>;  // used until exit
  return *days;
}

const char* RefusalReason(PathRefusal refusal) {
  switch (refusal) {
    case PathRefusal::kLink:
      return "a symbolic link stands in its place";
    case PathRefusal::kLinkInPath:
      return "a symbolic link stands in its path";
    case PathRefusal::kMount:
      return "another file system is mounted there";
    case PathRefusal::kMountInPath:
      return "another file system is mounted in its path";
    case PathRefusal::kDirectory:
      return "a directory stands in its place";
    case PathRefusal::kOther:
      return "something other than a regular file stands in its place";
    case PathRefusal::kHardLink:
      return "a file with more than one hard link stands in its place";
    case PathRefusal::kOutside:
      return "it lies outside the program directory";
    case PathRefusal::kNone:
      break;
  }
  return nullptr;
}

// What stands in the way of file_name by the rule of the service's own
// files, for a call that failed with error; nullptr when nothing does.
const char* PathReason(const std::string& file_name, int error) {
  try {
    const PathRefusal refusal = GetEnv()->ExamineOwnFile(file_name);
    // A replace goes on over a hard link; only a read or an append is
    // refused for it.
    if (refusal == PathRefusal::kHardLink && error != EMLINK) return nullptr;
    return RefusalReason(refusal);
  } catch (...) {
    return nullptr;  // the call's own error says it then
  }
}

}  // namespace

std::string OwnFileFailureReason(const std::string& file_name, int error) {
  const char* reason = PathReason(file_name, error);
  return reason != nullptr ? reason : FileErrorReason(error);
}

std::string WriteFailureReason(const std::string& file_name, int error) {
  const char* reason = PathReason(file_name, error);
  return reason != nullptr ? reason : std::strerror(error);
}

std::string FileErrorReason(int error) {
  switch (error) {
    case ELOOP:
      return RefusalReason(PathRefusal::kLink);
    case EISDIR:
      return RefusalReason(PathRefusal::kDirectory);
    case EINVAL:
      return RefusalReason(PathRefusal::kOther);
    case EMLINK:
      return RefusalReason(PathRefusal::kHardLink);
    default:
      return std::strerror(error);
  }
}

bool ReportRefusedWrite(tLog& log, const std::string& function, const std::string& file_name) {
  try {
    Env* env = GetEnv();
    const char* reason = RefusalReason(env->ExamineOwnFile(file_name));
    if (reason == nullptr) return false;
    const int64_t today = DayNumber(env->Now());
    {
      std::lock_guard<std::mutex> lock(gMutex);
      auto& reported = LastReported();
      const auto found = reported.find(file_name);
      if (found != reported.end() && found->second == today) return true;
      // Reports of other days no longer hold anything back; dropping them
      // keeps the table small while dated file names come and go.
      for (auto it = reported.begin(); it != reported.end();)
        it = it->second != today ? reported.erase(it) : std::next(it);
      reported[file_name] = today;
    }
    // Marked before logging: should the log's own file be the one refused,
    // the nested call finds it reported and stops there.
    // A drive's files are named as in its own directory, where its log lies.
    const bool in_log_dir = !log.Dir.empty() && file_name.compare(0, log.Dir.size(), log.Dir) == 0;
    const std::string shown = in_log_dir ? file_name.substr(log.Dir.size()) : file_name;
    LogEvent(log, kCodeFileRefused,
             "[Function=" + function + "][File=" + CleanText(shown) + "][Error=" + reason +
                 "][Note=The file is not written]");
    return true;
  } catch (...) {
    return false;
  }
}

void NoteFileWritten(const std::string& file_name) {
  std::lock_guard<std::mutex> lock(gMutex);
  auto& reported = LastReported();
  if (!reported.empty()) reported.erase(file_name);
}

void ResetRefusedWritesForTesting() {
  std::lock_guard<std::mutex> lock(gMutex);
  LastReported().clear();
}

}  // namespace kelvra
