/*
 * Writes a published file through the Env and, when that fails, logs this object's event code at
 * most once per day number; the next success clears that memory.
 */
#include "monitor/published_file.h"

#include "os/env.h"
#include "support/event_log.h"

namespace kelvra {

bool PublishedFile::Write(const std::string& name, std::string_view data, int64_t today) {
  if (GetEnv()->ReplacePublishedFile(name, data)) {
    last_failure_day_logged_ = 0;
    return true;
  }
  if (last_failure_day_logged_ != today) {
    last_failure_day_logged_ = today;
    LogEvent(code_, std::string("[Function=") + function_ + "][File=" + name +
                        "][Error=cannot be written][Note=The check goes on]");
  }
  return false;
}

}  // namespace kelvra
