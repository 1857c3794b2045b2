/*
 * Replaces a published file whole through the environment and, on failure, logs one event line per
 * day of failures. last_failure_day_logged_ holds the day last logged, and a success resets it to
 * 0, so the next failure logs at once.
 */
#include "publish/published_file.h"

#include <cerrno>

#include "os/env.h"
#include "report/event_codes.h"
#include "report/event_log.h"
#include "report/refused_write.h"
#include "text/text_helpers.h"

namespace kelvra {

bool PublishedFile::Write(tLog& log, const std::string& dir, const std::string& name,
                          std::string_view data, int64_t today) {
  // Cleared so that a nonzero errno after a failed replace comes from this attempt.
  errno = 0;
  const bool absolute = !name.empty() && name[0] == '/';
  // A name starting with '/' is used as is; otherwise dir must be empty or end with '/'.
  const std::string path = absolute ? name : dir + name;
  if (GetEnv()->ReplacePublishedFile(path, data)) {
    last_failure_day_logged_ = 0;
    return true;
  }
  const int error = errno;
  if (last_failure_day_logged_ != today) {
    last_failure_day_logged_ = today;
    // What stands in the file's place, or the system's word for the failed
    // call: full disk, no permission, a read-only mount.
    std::string why = "cannot be written";
    if (error != 0) why += ": " + CleanText(WriteFailureReason(path, error));
    LogEvent(log, code_,
             std::string("[Function=") + function_ + "][File=" + CleanText(name) +
                 "][Error=" + why + "][Note=The check goes on]");
  }
  return false;
}

DrivePublishedFiles::DrivePublishedFiles()
    : Metrics(kCodeMetricsNotWritten, "DiskSpaceLib.WriteMetricsFile"),
      Page(kCodeStatusPageNotWritten, "DiskSpaceLib.WriteStatusPage"),
      Summary(kCodeStatusPageNotWritten, "DiskSpaceLib.WritePageSummary"),
      Overview(kCodeStatusPageNotWritten, "DiskSpaceLib.WriteOverviewPage") {}

}  // namespace kelvra
