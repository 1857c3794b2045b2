#include "outlook/usage_alerts.h"

#include <algorithm>

#include "identity/global_settings.h"
#include "outlook/drive_on_host.h"
#include "report/event_codes.h"
#include "report/event_log.h"
#include "settings/settings.h"
#include "text/text_helpers.h"

namespace kelvra {
namespace {

constexpr int32_t kClearMargin = 2;

}  // namespace

tUsageAlert gUsageAlert;

int32_t UsageAlertClearsBelow(int32_t alert_percent) {
  return alert_percent - std::min(kClearMargin, alert_percent - 1);
}

void CheckUsageAlert(const std::string& drive, int64_t used, int64_t size, int64_t percent,
                     int64_t today) {
  const int32_t threshold = gSettings.AlertPercent;
  if (threshold <= 0 || size <= 0) return;
  const std::string threshold_text = FormatGrouped(int64_t{threshold}) + "%";
  if (percent >= threshold) {
    if (gUsageAlert.Active && gUsageAlert.LastDayLogged == today) return;
    // A second size reading may have shrunk below the first used figure.
    const int64_t free_bytes = used >= 0 && used <= size ? size - used : 0;
    gUsageAlert.Active = true;
    gUsageAlert.LastDayLogged = today;
    gUsageAlert.LoggedText = DriveOnHost(drive) + " is " + FormatGrouped(percent) +
                             "% full: " + FormatGrouped(used) + " of " + FormatGrouped(size) +
                             " bytes used, " + FormatGrouped(free_bytes) +
                             " bytes free (alert at " + threshold_text + ").";
    LogEvent(kCodeUsageAlert, gUsageAlert.LoggedText);
  } else if (gUsageAlert.Active && percent < UsageAlertClearsBelow(threshold)) {
    gUsageAlert.Active = false;
    LogEvent(kCodeUsageAlertCleared, DriveOnHost(drive) + " is back below " + threshold_text +
                                         " full (" + FormatGrouped(percent) + "%).");
  }
}

AlertOutlook UsageAlertOutlook(const std::string& drive, int64_t percent) {
  AlertOutlook out;
  out.On = gSettings.AlertPercent > 0;
  out.Holds = out.On && gUsageAlert.Active;
  if (out.Holds) {
    out.Text = DriveOnHost(drive) + " is " + FormatGrouped(percent) + "% full (alert at " +
               FormatGrouped(int64_t{gSettings.AlertPercent}) + "%).";
  }
  return out;
}

AlertMemory UsageAlertMemory() {
  AlertMemory memory;
  memory.Holds = gUsageAlert.Active;
  memory.LoggedAt = gUsageAlert.LastDayLogged;
  memory.Text = gUsageAlert.LoggedText;
  return memory;
}

void RestoreUsageAlert(const AlertMemory& memory) {
  gUsageAlert.Active = memory.Holds;
  gUsageAlert.LastDayLogged = memory.LoggedAt;
  gUsageAlert.LoggedText = memory.Text;
}

void ResetUsageAlertForTesting() { gUsageAlert = tUsageAlert{}; }

}  // namespace kelvra
