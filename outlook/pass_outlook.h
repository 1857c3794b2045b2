#pragma once
// What a check pass foresees beyond its status line when the settings ask
// for it: the usage alert and the fill forecasts with their alerts.

#include "outlook/pass_outcome.h"

namespace kelvra {

// In this order, each only when its setting is on: the usage alert
// (AlertPercent), the fill forecast with its alert (ForecastDays, AlertDays;
// made only when this pass recorded today's average and the size is known)
// and the hourly forecast with its alert (ForecastHours, AlertHours), each
// logging its lines. Gives the outlook as it then stands; with none of the
// settings on it does nothing at all and gives an outlook that is all off.
// With an alert key on (AlertPercent, AlertDays, AlertHours), the alerts'
// state is read from the alert state file gSettings.AlertFile before the
// first such pass (and when the file's name changes), so that an alert that
// held before a restart is not announced again, and the file is rewritten
// after a pass that changed that state, and only then.
// Never raises but for running out of memory. Service thread.
PassOutlook RunPassOutlook(const PassFigures& pass);

// Forgets which alert state file was read and what it holds (tests only).
void ResetAlertStateFileForTesting();

}  // namespace kelvra
