#pragma once
// Files the pass publishes for other programs (the metrics file, the status
// page): replaced whole and readable by all, and a failure reported without
// flooding the log.

#include <cstdint>
#include <string>
#include <string_view>

#include "identity/global_settings.h"

namespace kelvra {

class PublishedFile {
 public:
  // code and function name the failure line:
  // "[Function=<function>][File=<name>][Error=cannot be written: <reason>]
  // [Note=The check goes on]", the reason being what stands in the file's
  // place ("a symbolic link stands in its place") or the system's text for
  // the error of the failed write ("No space left on device").
  PublishedFile(int32_t code, const char* function) : code_(code), function_(function) {}

  // Replaces dir + name (dir: the drive's directory, empty or ending with
  // '/') whole through Env::ReplacePublishedFile. On failure logs to log the
  // failure line, naming the file as name, at the first failure after a
  // success (or after start) and again at the first failure of each later
  // day (today is the pass's day number), and returns false; it never
  // raises.
  bool Write(tLog& log, const std::string& dir, const std::string& name, std::string_view data,
             int64_t today);

 private:
  const int32_t code_;
  const char* const function_;
  int64_t last_failure_day_logged_ = 0;  // 0 after a success
};

// The files one drive publishes, each with its own record of failures.
struct DrivePublishedFiles {
  DrivePublishedFiles();
  PublishedFile Metrics;
  PublishedFile Page;
  PublishedFile Summary;
  PublishedFile Overview;
};

}  // namespace kelvra
