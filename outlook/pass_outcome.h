#pragma once
// What one check pass found and what it foresees, as one value: the pass
// makes it once and hands it to every reader (the metrics file, the status
// page). The alerts' and forecasts' own state stays with the modules that
// keep it; a reader sees only this copy, with every text already written.

#include <cstdint>
#include <string>

#include "common/date_time.h"

namespace kelvra {

// The figures of one pass.
struct PassFigures {
  std::string Drive;
  int32_t DriveNumber = 0;
  std::string MountPoint;  // the directory the drive addresses; empty unless a reader needs it
  TDateTime Measured = 0;  // when the drive was measured
  int64_t MeasuredUnixSeconds = 0;  // the same moment as Unix time, read from the clock
  int32_t CurrentSlot = 0;          // the day ring's entry that got Used
  int64_t Total = -1;               // first size reading; -1 when the drive cannot be queried
  int64_t Free = -1;                // free bytes for the service; -1 likewise
  int64_t Used = 0;                 // Total - Free, the figure filed in the day ring
  int64_t TotalNow = -1;            // the size behind the status line's percentage
  int64_t Percent = 0;              // the status line's percentage
  bool AverageRecorded = false;     // today's daily average was recorded by this pass
  int64_t Average = 0;
  // The drive was not measured because nothing is mounted at its Mount
  // directory (the MountRequired setting).
  bool NotMounted = false;
};

// A forecast as it stands after the pass: the latest one made, which may be
// from an earlier pass (the fill forecast is made once a day).
struct ForecastOutlook {
  bool On = false;     // its setting asks for it
  bool Valid = false;  // a forecast with enough figures stands
  std::string Text;    // with Valid: the text it was logged with
  int64_t Growth = 0;  // with Valid: bytes a day (fill) or an hour (hourly)
  bool HasFullTime = false;
  int64_t FullUnixSeconds = 0;  // with HasFullTime: when the line reaches the drive's size
};

// An alert as it stands after the pass.
struct AlertOutlook {
  bool On = false;     // its setting asks for it
  bool Holds = false;  // raised and not cleared
  std::string Text;    // with Holds: one sentence that says so
};

struct PassOutlook {
  AlertOutlook Usage;        // AlertPercent
  ForecastOutlook Fill;      // ForecastDays
  AlertOutlook FillAlert;    // AlertDays, with the fill forecast
  ForecastOutlook Hourly;    // ForecastHours
  AlertOutlook HourlyAlert;  // AlertHours, with the hourly forecast
};

struct PassOutcome {
  PassFigures Figures;
  PassOutlook Outlook;
};

}  // namespace kelvra
