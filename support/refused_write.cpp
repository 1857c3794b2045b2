#include "support/refused_write.h"

#include <cerrno>
#include <cstring>
#include <iterator>
#include <map>
#include <mutex>

#include "common/date_time.h"
#include "os/env.h"
#include "support/event_codes.h"
#include "support/event_log.h"
#include "support/text_helpers.h"

namespace kelvra {
namespace {

std::mutex gMutex;
// Day number of the last report, by file name; only files refused now.
std::map<std::string, int64_t>& LastReported() {
  static auto* days = new std::map<std::string, int64_t>;  // used until exit
  return *days;
}

const char* NonRegularReason(FileType type) {
  switch (type) {
    case FileType::kSymlink:
      return "a symbolic link stands in its place";
    case FileType::kDirectory:
      return "a directory stands in its place";
    case FileType::kOther:
      return "something other than a regular file stands in its place";
    case FileType::kMissing:
    case FileType::kRegular:
      break;
  }
  return nullptr;
}

}  // namespace

std::string WriteFailureReason(const std::string& file_name, int error) {
  try {
    if (const char* reason = NonRegularReason(GetEnv()->GetFileType(file_name, false)))
      return reason;
  } catch (...) {
    // Fall back to the call's own error.
  }
  return std::strerror(error);
}

std::string FileErrorReason(int error) {
  switch (error) {
    case ELOOP:
      return NonRegularReason(FileType::kSymlink);
    case EISDIR:
      return NonRegularReason(FileType::kDirectory);
    case EINVAL:
      return NonRegularReason(FileType::kOther);
    default:
      return std::strerror(error);
  }
}

bool ReportRefusedWrite(const std::string& function, const std::string& file_name) {
  try {
    Env* env = GetEnv();
    const char* reason = NonRegularReason(env->GetFileType(file_name, false));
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
    LogEvent(kCodeFileRefused, "[Function=" + function + "][File=" + CleanText(file_name) +
                                   "][Error=" + reason + "][Note=The file is not written]");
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
