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
// Never raises but for running out of memory. Service thread.
PassOutlook RunPassOutlook(const PassFigures& pass);

}  // namespace kelvra
