#include "monitor/settings.h"

#include <cstring>

#include "common/errors.h"
#include "monitor/alert_settings.h"
#include "os/env.h"
#include "support/global_settings.h"
#include "support/text_helpers.h"

namespace kelvra {

tSettings gSettings;

const char kSettingsFileName[] = "Kelvra.dat";
const char kDefaultDayRingFileName[] = "Kelvra.ring";

namespace {

// Removes leading and trailing blanks and control characters.
std::string Trim(std::string_view text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= ' ') ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= ' ') --end;
  return std::string(text.substr(begin, end - begin));
}

std::string WithoutCommas(std::string_view text) {
  std::string out;
  for (char c : text)
    if (c != ',') out += c;
  return out;
}

std::vector<std::string> DefaultLines() {
  return {
      "RunAsDaemon:No",
      "RemoteComputer:",
      "Debug:No",
      "Drive:C",
      "Title:Kelvra",
      "MIN:-1",
      "MAX:-1",
      std::string("LogFile:") + kDefaultDayRingFileName,
      "JPGFile:Kelvra.JPG",
      "Syslog:127.0.0.1",
      "SyslogTrap:3",
      "DaysOfFilesRetained:7",
  };
}

void WriteDefaultFile() {
  bool append = false;
  for (const std::string& line : DefaultLines()) {
    WriteTextFile(line + "\r\n", kSettingsFileName, append);
    append = true;
  }
}

enum class Key {
  kRunAsDaemon,
  kRemoteComputer,
  kDebug,
  kDrive,
  kJpgFile,
  kMin,
  kMax,
  kLogFile,
  kTitle,
  kSyslog,
  kSyslogTrap,
  kDaysOfFilesRetained
};

struct KeyEntry {
  const char* text;
  Key key;
};

// Tried in this order on every line.
constexpr KeyEntry kKeys[] = {
    {"RUNASDAEMON:", Key::kRunAsDaemon},
    {"REMOTECOMPUTER:", Key::kRemoteComputer},
    {"DEBUG:", Key::kDebug},
    {"DRIVE:", Key::kDrive},
    {"JPGFILE:", Key::kJpgFile},
    {"MIN:", Key::kMin},
    {"MAX:", Key::kMax},
    {"LOGFILE:", Key::kLogFile},
    {"TITLE:", Key::kTitle},
    {"SYSLOG:", Key::kSyslog},
    {"SYSLOGTRAP:", Key::kSyslogTrap},
    {"DAYSOFFILESRETAINED:", Key::kDaysOfFilesRetained},
};

void ApplyLine(const std::string& line) {
  ApplyAlertSettingLine(line);
  for (const KeyEntry& entry : kKeys) {
    const size_t key_length = std::strlen(entry.text);
    if (line.size() < key_length || line.compare(0, key_length, entry.text) != 0) continue;
    const std::string_view value = std::string_view(line).substr(key_length);
    switch (entry.key) {
      case Key::kRunAsDaemon:
        gSettings.RunAsDaemon = line.find("YES") != std::string::npos;
        break;
      case Key::kRemoteComputer:
        gSettings.RemoteComputer = Trim(value);
        break;
      case Key::kDebug:
        gSettings.Debug = line.find("YES") != std::string::npos;
        break;
      case Key::kDrive:
        gSettings.Drive = Trim(value).substr(0, 1);
        break;
      case Key::kJpgFile:
        gSettings.JpgFile = Trim(value);
        break;
      case Key::kMin:
        gSettings.i64Min = StrToInt64(WithoutCommas(Trim(value)));
        break;
      case Key::kMax:
        gSettings.i64Max = StrToInt64(WithoutCommas(Trim(value)));
        break;
      case Key::kLogFile:
        gSettings.LogFile = Trim(value);
        break;
      case Key::kTitle:
        gSettings.Title = Trim(value);
        break;
      case Key::kSyslog:
        GlobalSettings.Log.SyslogHost = Trim(value);
        break;
      case Key::kSyslogTrap:
        GlobalSettings.Log.Level = StrToIntZero(value);
        break;
      case Key::kDaysOfFilesRetained:
        GlobalSettings.Log.DaysOfFilesRetained = StrToIntZero(value);
        break;
    }
  }
}

// True when a line (in capitals) is what a key takes.
bool IsKnownKeyLine(const std::string& line) {
  if (IsAlertSettingKey(line)) return true;
  for (const KeyEntry& entry : kKeys)
    if (line.compare(0, std::strlen(entry.text), entry.text) == 0) return true;
  return false;
}

// Why a line that no key takes is ignored, or empty when it is a note: a
// blank line, a line beginning with '#' or ';', or one without a single
// word before its first colon.
std::string WhyIgnored(const std::string& upper_line) {
  const std::string trimmed = Trim(upper_line);
  if (trimmed.empty() || trimmed[0] == '#' || trimmed[0] == ';') return {};
  const size_t colon = trimmed.find(':');
  if (colon == std::string::npos || colon == 0) return {};
  const std::string word = Trim(trimmed.substr(0, colon));
  for (const char c : word)
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-')) return {};
  if (IsKnownKeyLine(word + ':')) return "a blank before the key or its colon";
  return "unknown key";
}

}  // namespace

std::string DefaultSettingsText() {
  std::string text;
  for (const std::string& line : DefaultLines()) text += line + "\r\n";
  return text;
}

SettingsFindings ReadSettingsText(const std::string& contents) {
  SettingsFindings findings;
  bool storing = true;
  int line_number = 0;
  ClearAlertSettingProblems();
  ForEachLine(contents, [&](std::string_view raw) {
    ++line_number;
    const std::string line = UpperAscii(raw);
    const std::string where = "line " + std::to_string(line_number) + ": ";
    if (!IsKnownKeyLine(line)) {
      const std::string why = WhyIgnored(line);
      if (!why.empty())
        findings.ignored_lines.push_back(where + "'" + QuoteExcerpt(raw) + "' is ignored: " + why);
      return;
    }
    if (!storing) return;
    try {
      ApplyLine(line);
    } catch (const std::exception& e) {
      findings.rejected.push_back(where + e.what() +
                                  "; a start stops reading the file at this line and fails");
      storing = false;
    }
  });
  for (const std::string& problem : SettleAlertSettingProblems())
    findings.rejected.push_back(problem);
  return findings;
}

bool ReloadSettings(std::string* why) {
  if (!GetEnv()->FileExists(kSettingsFileName)) {
    *why = std::string("the settings file ") + kSettingsFileName + " is missing";
    return false;
  }
  const tSettings old_settings = gSettings;
  tLog& log = GlobalSettings.Log;
  const std::string old_host = log.SyslogHost;
  const int32_t old_level = log.Level;
  const int32_t old_days = log.DaysOfFilesRetained;
  // The values a start reads the file over (InitGlobalSettings sets the log's).
  gSettings = tSettings{};
  log.SyslogHost.clear();
  log.Level = 0;
  log.DaysOfFilesRetained = 7;
  try {
    if (LoadSettings()) return true;
    *why = std::string("the settings file ") + kSettingsFileName + " cannot be read";
  } catch (const std::exception& e) {
    *why = e.what();
  }
  gSettings = old_settings;
  log.SyslogHost = old_host;
  log.Level = old_level;
  log.DaysOfFilesRetained = old_days;
  return false;
}

bool LoadSettings() {
  Env* env = GetEnv();
  if (!env->FileExists(kSettingsFileName)) WriteDefaultFile();
  if (!env->FileExists(kSettingsFileName)) return false;
  gSettings.i64Min = -1;
  gSettings.i64Max = -1;
  std::string contents;
  if (!env->ReadFile(kSettingsFileName, &contents))
    throw EInOutError(std::string("Cannot read the settings file ") + kSettingsFileName);
  ClearAlertSettingProblems();
  ForEachLine(contents, [](std::string_view line) { ApplyLine(UpperAscii(line)); });
  ReportAlertSettingProblems();
  return true;
}

void ResetSettingsForTesting() { gSettings = tSettings{}; }

}  // namespace kelvra
