#pragma once
// The monitor settings and their file, "Kelvra.dat".

#include <cstdint>
#include <string>
#include <vector>

namespace kelvra {

struct tSettings {
  bool RunAsDaemon = false;
  std::string RemoteComputer;
  bool Debug = false;
  std::string Drive;    // one letter, or empty
  std::string JpgFile;  // chart file
  std::string AvgFile;  // daily-average file; no key sets it
  std::string LogFile;  // day-ring file
  std::string MetricsFile;  // metrics file; no key sets it, the pass fills it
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

// Reads the settings file as a start does into *contents: a regular file
// only (a link to one is followed), at most 64 KiB. Raises EInOutError,
// naming the file and why, when it cannot be read that way; marked as a
// refusal of the file (RefusalOf) unless a restart may cure the cause (no
// descriptors, no memory).
void ReadSettingsFile(std::string* contents);

// The text of the settings file that a start writes when it is missing.
std::string DefaultSettingsText();

// What a read of the settings text found beside the values it stored.
struct SettingsFindings {
  // "line N: ..." for each line that looks like an entry (a word and a
  // colon) but that no key takes: a misspelt key, or a blank before the key
  // or its colon. Blank lines and lines beginning with '#' or ';' are notes.
  std::vector<std::string> ignored_lines;
  // Each value refused: a Drive that is no letter and the bad values of
  // the alert, forecast, metrics and page keys (the text of their event
  // 30102), and a MIN or MAX that is not an integer, which stops the start.
  std::vector<std::string> rejected;
};

// Reads settings text as LoadSettings reads the file, into gSettings and the
// three settings of GlobalSettings.Log, from their current values; creates,
// writes and logs nothing and never raises. A MIN or MAX value that is not
// an integer ends the storing at its line, as it ends a start; the lines
// after it are still looked at for unknown keys.
SettingsFindings ReadSettingsText(const std::string& contents);

// Reads the settings file again while the service runs, as a start reads it
// (every key, from the start values of gSettings and the three log
// settings; bounds worked out from the ring are worked out anew). When the
// file is missing (it is not created again), cannot be read, or holds a MIN
// or MAX that is not an integer, every setting stays as it was and *why
// says what was wrong; returns false. Never raises. Service thread.
bool ReloadSettings(std::string* why);

// Returns gSettings to its process-start values (tests only).
void ResetSettingsForTesting();

}  // namespace kelvra
