#pragma once
// The monitor settings and their file, "Kelvra.dat".

#include <cstdint>
#include <string>

namespace kelvra {

struct tSettings {
  bool RunAsDaemon = false;
  std::string RemoteComputer;
  bool Debug = false;
  std::string Drive;    // one letter, or empty
  std::string JpgFile;  // chart file
  std::string AvgFile;  // daily-average file; no key sets it
  std::string LogFile;  // day-ring file
  int64_t i64Min = 0;
  int64_t i64Max = 0;
  int64_t i64Avg = 0;
  std::string Title;
  // Opt-in alerts, forecast and metrics; 0 or false is off. A bad value in
  // the file leaves its feature off (see alert_settings.h).
  int32_t AlertPercent = 0;  // used percentage that raises the usage alert, 1 to 100
  int32_t ForecastDays = 0;  // days of daily averages the fill forecast fits, 3 to 288
  int32_t AlertDays = 0;     // forecast days until full that raise the fill alert
  bool Metrics = false;      // rewrite the metrics file at every pass
  int32_t ForecastHours = 0;  // hours of the day ring the hourly forecast fits, 1 to 24
  int32_t AlertHours = 0;     // hourly forecast hours until full that raise its alert, 1 to 168
  bool StatusPage = false;    // rewrite the status page at every pass
};

extern tSettings gSettings;

extern const char kSettingsFileName[];        // "Kelvra.dat"
extern const char kDefaultDayRingFileName[];  // the default LogFile value

// Creates the settings file with its twelve default lines when it is
// missing, then reads it into gSettings and the syslog host, level and
// retention days of GlobalSettings.Log. False when the file is missing and
// cannot be created. Raises EInOutError when the file cannot be read and
// EConvertError for a MIN or MAX value that is not an integer (lines before
// it stay applied). A bad value of an alert, forecast or metrics key turns
// that feature off and is logged once the whole file is read (code 30102);
// it never raises. Main thread, once, at service creation.
bool LoadSettings();

// Returns gSettings to its process-start values (tests only).
void ResetSettingsForTesting();

}  // namespace kelvra
