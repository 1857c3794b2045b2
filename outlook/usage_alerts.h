#pragma once
// The usage alert: each pass's used percentage (the figure of its status
// line) against the AlertPercent setting. The state lives in memory only, so
// a restart forgets it and an alert still standing is logged again at the
// first pass after the restart. Service thread only; no lock.

#include <cstdint>
#include <string>

#include "outlook/alert_state_file.h"
#include "outlook/pass_outcome.h"

namespace kelvra {

struct tUsageAlert {
  bool Active = false;        // raised and not yet cleared
  int64_t LastDayLogged = 0;  // day number of the last 30100 line
  std::string LoggedText;     // the text of that line
};

extern tUsageAlert gUsageAlert;

// The percentage below which a raised alert clears: two points under the
// threshold, so that a drive hovering at it does not flap, but never below
// 1 (an alert at 1% or 2% clears at 0%).
int32_t UsageAlertClearsBelow(int32_t alert_percent);

// With AlertPercent above 0: logs 30100 when percent reaches it while the
// alert is not raised, and again at the first pass of each later day while
// percent stays at or above it; logs 50100 once when a raised alert's
// percent falls below UsageAlertClearsBelow. A pass whose drive could not be
// queried (size 0 or less) changes nothing. today is the pass's day number.
void CheckUsageAlert(const std::string& drive, int64_t used, int64_t size, int64_t percent,
                     int64_t today);

// The alert as it stands after the pass's CheckUsageAlert: on with
// AlertPercent above 0; while it holds, the sentence "Drive 'C' on SRV1 is
// 91% full (alert at 90%)." with the pass's percent.
AlertOutlook UsageAlertOutlook(const std::string& drive, int64_t percent);

// The alert's lasting state, and its return from the alert state file.
AlertMemory UsageAlertMemory();
void RestoreUsageAlert(const AlertMemory& memory);

void ResetUsageAlertForTesting();

}  // namespace kelvra
