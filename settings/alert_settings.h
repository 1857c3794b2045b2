#pragma once
// The settings keys of the opt-in alerts, fill forecasts, metrics and status
// page: ALERTPERCENT:, FORECASTDAYS:, ALERTDAYS:, METRICS:, FORECASTHOURS:,
// ALERTHOURS: and STATUSPAGE:. A value that is not
// a whole number (or Yes/No) or lies out of range leaves its feature off and
// is reported, once the whole file is read, by one event 30102 naming the
// key and why. Without these keys nothing here logs anything. Used while a
// settings file is read.

#include <array>
#include <string>
#include <vector>

namespace kelvra {

struct tSettings;

// The problem of each key's last line in one read of a settings file;
// empty where it was good or absent.
struct AlertSettingProblems {
  std::array<std::string, 7> ByKey;
};

// Takes one settings line, already in capitals: when it begins with one of
// the keys, stores the value into settings, or 0 / false and a problem
// when the value is bad. A later line of the same key replaces both.
void ApplyAlertSettingLine(tSettings& settings, AlertSettingProblems& problems,
                           const std::string& line);

// True when the line, in capitals, begins with one of the keys here.
bool IsAlertSettingKey(const std::string& line);

// Checks that AlertDays and AlertHours have the forecasts they need (turning
// them off when not) and returns the text of each key's problem (the text
// of its event 30102), in the order AlertPercent, ForecastDays, AlertDays,
// Metrics, ForecastHours, AlertHours, StatusPage; logs nothing.
std::vector<std::string> SettleAlertSettingProblems(tSettings& settings,
                                                    AlertSettingProblems& problems);

}  // namespace kelvra
