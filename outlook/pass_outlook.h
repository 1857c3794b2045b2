#pragma once
// What a check pass foresees beyond its status line when the settings ask
// for it: the usage alert and the fill forecasts with their alerts.

#include <string>

#include "history/history_store.h"
#include "identity/global_settings.h"
#include "outlook/alert_state_file.h"
#include "outlook/fill_forecast.h"
#include "outlook/hourly_forecast.h"
#include "outlook/pass_outcome.h"
#include "outlook/usage_alerts.h"
#include "settings/settings.h"

namespace kelvra {

// Everything one drive's outlook keeps from pass to pass: its alerts, its
// forecasts, when the figures of its day ring were measured, and the alert
// state file read last with the state it holds as far as this process
// knows (what it read there or wrote since).
struct DriveOutlook {
  tUsageAlert Usage;
  tFillForecastState Fill;
  tDayRingTimes RingTimes;
  tHourlyForecastState Hourly;
  std::string AlertFileRead;  // empty until the first pass with an alert key on
  AlertStateRecord AlertFileState;
};

// In this order, each only when its setting is on: the usage alert
// (AlertPercent), the fill forecast with its alert (ForecastDays, AlertDays;
// made only when this pass recorded today's average and the size is known)
// and the hourly forecast with its alert (ForecastHours, AlertHours), each
// logging its lines to log. Gives the outlook as it then stands; with none
// of the settings on it does nothing at all and gives an outlook that is
// all off. With an alert key on (AlertPercent, AlertDays, AlertHours), the
// alerts' state is read from the alert state file settings.AlertFile (in
// dir, the drive's directory) before the first such pass (and when the
// file's name changes), so that an alert that held before a restart is not
// announced again, and the file is rewritten after a pass that changed that
// state, and only then.
// Never raises but for running out of memory. One thread at a time.
PassOutlook RunPassOutlook(DriveOutlook& state, tLog& log, const tSettings& settings,
                           const UsageHistory& history, const std::string& dir,
                           const PassFigures& pass);

}  // namespace kelvra
