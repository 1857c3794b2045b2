#pragma once
// The event log: coded lines in a daily CSV file and as syslog datagrams.

#include <cstdint>
#include <string>

#include "common/date_time.h"
#include "identity/global_settings.h"

namespace kelvra {

// One log request.
struct tLogRec {
  int32_t Code = 0;
  int32_t Trace = 0;  // the caller's progress marker; the log ignores it
  std::string Message;
};

// Records an event in log when the severity digit of its code is within
// log.Level: sends the syslog datagram to log.SyslogHost, then appends the
// CSV line to the daily file in log.Dir, whose name goes into file_name (left unchanged
// when the event is not recorded); when standard error is systemd's journal
// the event also goes there, one line at its severity (report/journal.h),
// after log.JournalTag.
// Runs the new-day processing first when
// the day has changed. A message longer than 2048 bytes is cut to that
// length, its end marked "...", so no line or datagram grows past about
// 2 KB.
// A daily file refused because something other than a
// regular file stands at its name is reported once a day with code 30011
// (then only as a datagram). Never raises; any thread.
void LogEntry(tLog& log, tLogRec rec, std::string& file_name);

// Logs code and message through LogEntry (progress marker 0) where the
// caller has no use for the file name. Never raises; any thread.
void LogEvent(tLog& log, int32_t code, const std::string& message);

// The code text: at least five digits, zero-filled ("%.*d", precision 5).
std::string CodeText(int32_t code);

// The severity digit: the first character of the code text as a number.
int32_t SeverityDigit(int32_t code);

// Deletes the files prefix*extension (in the current directory, or the one
// the prefix names) whose names carry no date of the last `days` days and no
// date after today (days of 0 or less spare nothing).
// Returns how many deletions it requested. Never raises.
int32_t PurgeOldFiles(const std::string& prefix, const std::string& extension, int32_t days);

// The time of day of a moment as "hh:mm:ss.zzz"; -1 means now.
std::string TimeTextMs(TDateTime moment);

}  // namespace kelvra
