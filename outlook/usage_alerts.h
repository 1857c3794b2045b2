#pragma once
// The usage alert: each pass's used percentage (the figure of its status
// line) against the AlertPercent setting. Each drive has its own state; it
// lasts across a restart only through the alert state file. One thread at a
// time; no lock.

#include <cstdint>
#include <string>

#include "identity/global_settings.h"
#include "outlook/alert_state_file.h"
#include "outlook/pass_outcome.h"

namespace kelvra {

struct tUsageAlert {
  bool Active = false;        // raised and not yet cleared
  int64_t LastDayLogged = 0;  // day number of the last 30100 line
  std::string LoggedText;     // the text of that line
};

// The percentage below which a raised alert clears: two points under the
// threshold, so that a drive hovering at it does not flap, but never below
// 1 (an alert at 1% or 2% clears at 0%).
int32_t UsageAlertClearsBelow(int32_t alert_percent);

// With alert_percent (the AlertPercent setting) above 0: logs to log 30100 when percent reaches it
// while the alert is not raised, and again at the first pass of each later day while percent stays
// at or above it; logs 50100 once when a raised alert's percent falls below UsageAlertClearsBelow.
// A pass whose drive could not be queried (size 0 or less) changes nothing. today is the pass's day
// number.
void CheckUsageAlert(tUsageAlert& alert, tLog& log, int32_t alert_percent, const std::string& drive,
                     int64_t used, int64_t size, int64_t percent, int64_t today);

// The alert as it stands after the pass's CheckUsageAlert: on with
// AlertPercent above 0; while it holds, the sentence "Drive 'C' on SRV1 is
// 91% full (alert at 90%)." with the pass's percent.
AlertOutlook UsageAlertOutlook(const tUsageAlert& alert, int32_t alert_percent,
                               const std::string& drive, int64_t percent);

// The alert's lasting state, and its return from the alert state file.
AlertMemory UsageAlertMemory(const tUsageAlert& alert);
void RestoreUsageAlert(tUsageAlert& alert, const AlertMemory& memory);

}  // namespace kelvra
