#include "monitor/settings.h"

#include <cerrno>
#include <cstring>

#include "common/errors.h"
#include "common/exit_status.h"
#include "monitor/alert_settings.h"
#include "os/env.h"
#include "support/event_codes.h"
#include "support/event_log.h"
#include "support/global_settings.h"
#include "support/refused_write.h"
#include "support/text_helpers.h"

namespace kelvra {

tSettings gSettings;

const char kSettingsFileName[] = "Kelvra.dat";
const char kDefaultDayRingFileName[] = "Kelvra.ring";

namespace {

// The default file is about 200 bytes; 64 KiB leaves room for any amount of
// notes an administrator keeps in it, while a larger file is no settings
// file and is refused before it costs memory.
constexpr size_t kMaxSettingsFileBytes = 64 * 1024;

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

// The problem of the last DRIVE line; empty when it was good.
std::string gDriveProblem;

// The drive is the value's first letter; an empty value leaves no drive.
// Anything but A to Z names no drive the service knows and would end up in
// file names, log lines and metric labels (half a UTF-8 character, say), so
// such a value also leaves no drive, and is reported once at start. No
// other drive is measured in its place: its history would go under another
// drive's file names.
void SetDrive(const std::string& value) {
  gDriveProblem.clear();
  gSettings.Drive = value.substr(0, 1);
  if (gSettings.Drive.empty() || (gSettings.Drive[0] >= 'A' && gSettings.Drive[0] <= 'Z')) return;
  gSettings.Drive.clear();
  // A long value would only bury the key; its start says enough.
  constexpr size_t kMaxValueShown = 40;
  std::string shown = CleanText(value.substr(0, kMaxValueShown));
  if (value.size() > kMaxValueShown) shown += "...";
  gDriveProblem = "[Function=DiskSpaceLib.LoadSettings][Key=Drive][Value=" + shown +
                  "][Error=not a drive letter; allowed: A to Z][Note=No drive is checked unless "
                  "one is named on the command line]";
}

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
        SetDrive(Trim(value));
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
  gDriveProblem.clear();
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
  if (!gDriveProblem.empty()) findings.rejected.push_back(gDriveProblem);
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

void ReadSettingsFile(std::string* contents) {
  // A link to a regular file is allowed (settings kept under /etc); a FIFO
  // or device is not read, as it could block the start for good or stream
  // without end, and neither is a file beyond the cap.
  // A failure a restart would meet again is marked as a refusal of the file;
  // a shortage (no descriptors, no memory) is not.
  if (!GetEnv()->ReadFileHead(kSettingsFileName, kMaxSettingsFileBytes, contents)) {
    const int error = errno;
    const EInOutError failure(std::string("Cannot read the settings file ") + kSettingsFileName +
                              ": " + FileErrorReason(error));
    if (RestartMayCure(error)) throw failure;
    throw Refused<EInOutError>(failure, kSettingsFileName);
  }
  if (contents->size() > kMaxSettingsFileBytes)
    throw Refused<EInOutError>(
        EInOutError(std::string("The settings file ") + kSettingsFileName + " is larger than " +
                    std::to_string(kMaxSettingsFileBytes) + " bytes"),
        kSettingsFileName);
}

bool LoadSettings() {
  Env* env = GetEnv();
  if (!env->FileExists(kSettingsFileName)) WriteDefaultFile();
  if (!env->FileExists(kSettingsFileName)) return false;
  gSettings.i64Min = -1;
  gSettings.i64Max = -1;
  std::string contents;
  ReadSettingsFile(&contents);
  ClearAlertSettingProblems();
  gDriveProblem.clear();
  ForEachLine(contents, [](std::string_view line) { ApplyLine(UpperAscii(line)); });
  ReportAlertSettingProblems();
  if (!gDriveProblem.empty()) LogEvent(kCodeBadAlertSetting, gDriveProblem);
  return true;
}

void ResetSettingsForTesting() { gSettings = tSettings{}; }

}  // namespace kelvra
