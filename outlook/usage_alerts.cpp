/*
 * Keeps a per-drive usage alert: CheckUsageAlert raises, repeats and clears it from each pass's
 * percentage, UsageAlertOutlook reports it, and the memory pair moves its state to and from the
 * alert state file. Between the threshold and the clear level the alert keeps its state, so a
 * percentage hovering near the threshold does not flap.
 */
#include "outlook/usage_alerts.h"

#include <algorithm>

#include "identity/global_settings.h"
#include "outlook/drive_on_host.h"
#include "report/event_codes.h"
#include "report/event_log.h"
#include "text/text_helpers.h"

namespace kelvra {
namespace {

constexpr int32_t kClearMargin = 2;

}  // namespace

int32_t UsageAlertClearsBelow(int32_t alert_percent) {
  // With AlertPercent 90 the alert clears below 88; with 2 or 1 the margin shrinks to 1 or 0, so
  // both clear below 1.
  return alert_percent - std::min(kClearMargin, alert_percent - 1);
}

void CheckUsageAlert(tUsageAlert& alert, tLog& log, int32_t alert_percent, const std::string& drive,
                     int64_t used, int64_t size, int64_t percent, int64_t today) {
  const int32_t threshold = alert_percent;
  if (threshold <= 0 || size <= 0) return;
  const std::string threshold_text = FormatGrouped(int64_t{threshold}) + "%";
  if (percent >= threshold) {
    if (alert.Active && alert.LastDayLogged == today) return;
    // A second size reading may have shrunk below the first used figure.
    const int64_t free_bytes = used >= 0 && used <= size ? size - used : 0;
    alert.Active = true;
    alert.LastDayLogged = today;
    alert.LoggedText = DriveOnHost(drive) + " is " + FormatGrouped(percent) +
                       "% full: " + FormatGrouped(used) + " of " + FormatGrouped(size) +
                       " bytes used, " + FormatGrouped(free_bytes) + " bytes free (alert at " +
                       threshold_text + ").";
    LogEvent(log, kCodeUsageAlert, alert.LoggedText);
  } else if (alert.Active && percent < UsageAlertClearsBelow(threshold)) {
    // Between the clear level and the threshold nothing happens: at 89% with threshold 90, a
    // raised alert stays raised.
    alert.Active = false;
    LogEvent(log, kCodeUsageAlertCleared,
             DriveOnHost(drive) + " is back below " + threshold_text + " full (" +
                 FormatGrouped(percent) + "%).");
  }
}

AlertOutlook UsageAlertOutlook(const tUsageAlert& alert, int32_t alert_percent,
                               const std::string& drive, int64_t percent) {
  AlertOutlook out;
  out.On = alert_percent > 0;
  out.Holds = out.On && alert.Active;
  if (out.Holds) {
    // Uses this pass's percent, not the logged text, so the figure follows the drive while the
    // alert holds.
    out.Text = DriveOnHost(drive) + " is " + FormatGrouped(percent) + "% full (alert at " +
               FormatGrouped(int64_t{alert_percent}) + "%).";
  }
  return out;
}

AlertMemory UsageAlertMemory(const tUsageAlert& alert) {
  AlertMemory memory;
  memory.Holds = alert.Active;
  // LoggedAt holds a day number here, unlike the hourly alert's Unix seconds in the same field.
  memory.LoggedAt = alert.LastDayLogged;
  memory.Text = alert.LoggedText;
  return memory;
}

void RestoreUsageAlert(tUsageAlert& alert, const AlertMemory& memory) {
  alert.Active = memory.Holds;
  alert.LastDayLogged = memory.LoggedAt;
  alert.LoggedText = memory.Text;
}

}  // namespace kelvra
