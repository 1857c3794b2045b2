#pragma once
// The settings keys of the opt-in alerts, fill forecasts, metrics and status
// page: ALERTPERCENT:, FORECASTDAYS:, ALERTDAYS:, METRICS:, FORECASTHOURS:,
// ALERTHOURS: and STATUSPAGE:. A value that is not
// a whole number (or Yes/No) or lies out of range leaves its feature off and
// is reported, once the whole file is read, by one event 30102 naming the
// key and why. Without these keys nothing here logs anything. Main thread,
// inside LoadSettings.

#include <string>
#include <vector>

namespace kelvra {

// Forgets the problems of an earlier read.
void ClearAlertSettingProblems();

// Takes one settings line, already in capitals: when it begins with one of
// the keys, stores the value into gSettings, or 0 / false and a problem
// when the value is bad. A later line of the same key replaces both.
void ApplyAlertSettingLine(const std::string& line);

// True when the line, in capitals, begins with one of the keys here.
bool IsAlertSettingKey(const std::string& line);

// Checks that AlertDays and AlertHours have the forecasts they need and returns the text of
// each key's problem (the text of its event 30102), in the order of the
// keys; logs nothing.
std::vector<std::string> SettleAlertSettingProblems();

// SettleAlertSettingProblems, then logs one event 30102 for each problem,
// in the order AlertPercent, ForecastDays, AlertDays, Metrics, ForecastHours,
// AlertHours, StatusPage.
void ReportAlertSettingProblems();

}  // namespace kelvra
