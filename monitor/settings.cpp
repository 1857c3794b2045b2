#include "monitor/settings.h"

#include <cerrno>
#include <cstring>

#include "common/errors.h"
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

void WriteDefaultFile() {
  const std::string lines[] = {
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
  bool append = false;
  for (const std::string& line : lines) {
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

}  // namespace

bool LoadSettings() {
  Env* env = GetEnv();
  if (!env->FileExists(kSettingsFileName)) WriteDefaultFile();
  if (!env->FileExists(kSettingsFileName)) return false;
  gSettings.i64Min = -1;
  gSettings.i64Max = -1;
  std::string contents;
  // A link to a regular file is allowed (settings kept under /etc); a FIFO
  // or device is not read, as it could block the start for good or stream
  // without end, and neither is a file beyond the cap.
  if (!env->ReadFileHead(kSettingsFileName, kMaxSettingsFileBytes, &contents))
    throw EInOutError(std::string("Cannot read the settings file ") + kSettingsFileName + ": " +
                      FileErrorReason(errno));
  if (contents.size() > kMaxSettingsFileBytes)
    throw EInOutError(std::string("The settings file ") + kSettingsFileName + " is larger than " +
                      std::to_string(kMaxSettingsFileBytes) + " bytes");
  ClearAlertSettingProblems();
  gDriveProblem.clear();
  ForEachLine(contents, [](std::string_view line) { ApplyLine(UpperAscii(line)); });
  ReportAlertSettingProblems();
  if (!gDriveProblem.empty()) LogEvent(kCodeBadAlertSetting, gDriveProblem);
  return true;
}

void ResetSettingsForTesting() { gSettings = tSettings{}; }

}  // namespace kelvra
