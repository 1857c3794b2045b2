#include "publish/published_file.h"

#include <cerrno>

#include "os/env.h"
#include "report/event_log.h"
#include "report/refused_write.h"
#include "text/text_helpers.h"

namespace kelvra {

bool PublishedFile::Write(const std::string& name, std::string_view data, int64_t today) {
  errno = 0;
  if (GetEnv()->ReplacePublishedFile(name, data)) {
    last_failure_day_logged_ = 0;
    return true;
  }
  const int error = errno;
  if (last_failure_day_logged_ != today) {
    last_failure_day_logged_ = today;
    // What stands in the file's place, or the system's word for the failed
    // call: full disk, no permission, a read-only mount.
    std::string why = "cannot be written";
    if (error != 0) why += ": " + CleanText(WriteFailureReason(name, error));
    LogEvent(code_, std::string("[Function=") + function_ + "][File=" + CleanText(name) +
                        "][Error=" + why + "][Note=The check goes on]");
  }
  return false;
}

}  // namespace kelvra
