#pragma once
// The process-wide identity, and the record of one event log's settings
// and state (each drive has a log of its own).

#include <atomic>
#include <cstdint>
#include <string>

#include "common/date_time.h"

namespace kelvra {

// One event log's settings and running state.
struct tLog {
  std::string Dir;  // where its daily files lie: empty (the current
                    // directory) or a relative directory and a '/'

  std::string AppName;            // tag of every CSV line and syslog message
  std::string BaseName;           // start of the daily CSV file names
  std::atomic<bool> Busy{false};  // set while a line is written to its file
  int32_t ErrorCount = 0;         // log calls in a row that failed
  std::string SyslogHost;         // empty: no datagrams
  int32_t Level = 0;              // highest severity digit recorded
  int32_t DaysOfFilesRetained = 0;
  int64_t LastDay = 0;  // day number of the last new-day processing
  // The host and day of the last event that said the syslog host has no
  // address (report/syslog_sender.h).
  std::string UnresolvedHost;
  int64_t UnresolvedDay = 0;
  // Put before each event's journal line, so that a service of several
  // drives says which one a line is about ("drive D: "); empty for one.
  std::string JournalTag;
};

struct tGlobalSettings {
  std::string SelfName;
  std::string DisplayName;
  std::string Company;
  std::string Version;
  std::string HostName;
  bool DebuggerAttached = false;
  std::string ExceptionFile;
  TDateTime StartTime = 0;
  int32_t CoInitializeCount = 0;
  std::string AppDir;
};

extern tGlobalSettings GlobalSettings;

// Sets the identity fields, as at service creation. AppDir comes last:
// GetAppDir makes the executable's directory the current directory.
void InitGlobalSettings();

// Gives a log its start values, as at service creation (the tag and file
// name "WOLTRAX", level 0, no syslog host, seven days of files kept, today
// as the day of the last new-day processing), its daily files lying in dir
// (empty, or a relative directory ending with '/').
void InitLog(tLog& log, const std::string& dir);

// Returns every field to its process-start value (tests only).
void ResetGlobalSettingsForTesting();

}  // namespace kelvra
