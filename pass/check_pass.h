#pragma once

#include <cstdint>
#include <string>

#include "common/date_time.h"
#include "outlook/pass_outcome.h"
#include "pass/watched_drive.h"

namespace kelvra {

// The day ring's slot for a local time of day: the nearest five-minute
// mark, an exact half to the even one; from 23:57:30 the nearest mark is
// the coming midnight, slot 0.
int32_t DaySlotAt(const CivilDateTime& time);

// The status line's percentage of used in total, to the nearest whole
// number (halves to even); 0 when the size is unknown (0 or below).
int64_t UsedPercent(int64_t used, int64_t total);

// One check pass of drive: measures it, files the figure in its day ring,
// records today's average, settles the chart bounds, saves the ring, draws
// the chart and logs the status line, then reports what the opt-in alert,
// forecast and metrics settings ask for (pass_outlook.h) and pauses one
// second. drive.Argument, when given, names the drive. Every file of the
// pass lies in the drive's directory and every line goes to its log.
// Without any drive it logs event 30001 and returns, touching no file. The
// schedule calls it with both flags false; they change nothing. Raises the
// history store's EConvertError or EInOutError, ending the pass where it
// stands; one raised while a history file is loaded comes marked as a
// refusal of that file (RefusalOf), a restart would meet it again. Service thread. Returns the
// status line it logged (code 50001), whether or not the log level let it through; empty when it
// logged none. When the drive could not be measured, *unmeasured (when given) says why; else it is
// left empty. What the pass then does is when_unmeasured's.
enum class UnmeasuredDrive {
  kFileZero,  // files 0 as the figure and goes on: the service's passes
  kStop,      // returns at once, before any file of the pass is written, and
              // logs no status line: a single check (--once) has no figure
              // to file, and a letter that addresses nothing gets no files
};
// The pass's outcome (figures and outlook, as the metrics file and the
// status page get it) goes to *outcome when given; a pass that ends before
// it has one (no drive, a drive it stops on) leaves it as it was.
std::string DoItAll(WatchedDrive& drive, bool flag1, bool flag2, std::string* unmeasured = nullptr,
                    UnmeasuredDrive when_unmeasured = UnmeasuredDrive::kFileZero,
                    PassOutcome* outcome_out = nullptr);

// How long a pass pauses between its status line and its end.
constexpr uint32_t kCheckPassPauseMs = 1000;

// A pass in two halves, so that one tick of several drives pauses once for
// all of them: CheckPassUpToPause is DoItAll up to its pause (it sends its
// datagrams in the caller's SyslogBatch, if any), with the drive's size
// and free space taken from measured when given (already queried, see
// MeasureDrivesAtOnce; logged here as DoItAll logs its query) and otherwise
// queried as DoItAll queries them. *reached_pause tells whether the pass
// went as far as its pause; only then does EndCheckPass, after the pause,
// log the pass's end line. Raises as DoItAll raises.
std::string CheckPassUpToPause(WatchedDrive& drive, const DriveMeasurement* measured,
                               std::string* unmeasured, UnmeasuredDrive when_unmeasured,
                               PassOutcome* outcome_out, bool* reached_pause);
void EndCheckPass(WatchedDrive& drive);

// What the first part of a pass settled for the rest: the drive, its ring
// file and the moment of the pass.
struct PassStart {
  int32_t DriveNumber = 0;
  std::string RingFile;
  CivilDateTime Now;
  int64_t MeasuredUnixSeconds = 0;
};

// CheckPassUpToPause in two parts, so that a tick can ask the sizes of all
// its drives between them: BeginCheckPass settles the drive, reads its day
// ring, logs the pass's start and takes the moment of the pass; false when
// there is no drive (30001 logged, the pass ends there). ContinueCheckPass
// does the rest, up to the pause. Both raise as DoItAll raises.
bool BeginCheckPass(WatchedDrive& drive, PassStart* start);
std::string ContinueCheckPass(WatchedDrive& drive, const PassStart& start,
                              const DriveMeasurement* measured, std::string* unmeasured,
                              UnmeasuredDrive when_unmeasured, PassOutcome* outcome_out,
                              bool* reached_pause);

// Settles the drive and file names of a pass in settings: a drive argument
// (when not empty) names the drive; each
// empty name gets the drive's own: D.log, D.avg, D.jpg, the metrics file
// kelvra.prom (kelvra_d.prom for an instance among several), the status
// page index.html and the alert state file kelvra.alerts. A drive argument other than the settings'
// Drive first clears the names of the settings, and the metrics file becomes D.prom, the page
// D.html and the alert state file D.alerts, so a pass for another drive never writes its figures
// into the configured drive's ring, averages, chart, metrics or page. Does nothing more while Drive
// stays empty.
void SettlePassDrive(tSettings& settings, const std::string& drive_argument, bool instance);

}  // namespace kelvra
