#include "settings/settings.h"

#include <cerrno>
#include <cstring>

#include "common/errors.h"
#include "common/exit_status.h"
#include "drives/drives.h"
#include "identity/global_settings.h"
#include "os/env.h"
#include "report/event_codes.h"
#include "report/event_log.h"
#include "report/refused_write.h"
#include "settings/alert_settings.h"
#include "text/text_helpers.h"

namespace kelvra {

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

std::vector<std::string> DefaultLines(const std::string& letter) {
  const std::string drive = UpperAscii(letter.substr(0, 1));
  const bool usable = drive.size() == 1 && drive[0] >= 'A' && drive[0] <= 'Z';
  return {
      "RunAsDaemon:No",
      "RemoteComputer:",
      "Debug:No",
      "Drive:" + (usable ? drive : std::string("C")),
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

void WriteDefaultFile(const SettingsPlace& place) {
  bool append = false;
  const std::string file = SettingsFileOf(place);
  for (const std::string& line : DefaultLines(place.DefaultDrive)) {
    WriteTextFile(line + "\r\n", file, append);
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
  kDaysOfFilesRetained,
  kMount,
  kMountRequired,
  kAllFileSystems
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
    {"MOUNT:", Key::kMount},
    {"MOUNTREQUIRED:", Key::kMountRequired},
    {"ALLFILESYSTEMS:", Key::kAllFileSystems},
};

// One read of a settings text: where its values go, and the problems of
// its lines.
struct Reading {
  Reading(tSettings& s, tLog& l) : settings(s), log(l) {}
  tSettings& settings;
  tLog& log;  // takes the syslog host, level and retention days
  // The problem of the last DRIVE line; empty when it was good.
  std::string drive_problem;
  // The problems of the last SYSLOGTRAP, DAYSOFFILESRETAINED and MOUNT lines.
  std::string level_problem;
  std::string retained_days_problem;
  std::string mount_problem;
  // The problems of the last MOUNTREQUIRED and ALLFILESYSTEMS lines.
  std::string mount_required_problem;
  std::string all_file_systems_problem;
  AlertSettingProblems alert_problems;
};

// A value as a problem text quotes it: cleaned of control characters, and
// a long one cut, as it would only bury the key; its start says enough.
std::string ShownValue(std::string_view value) {
  constexpr size_t kMaxValueShown = 40;
  std::string shown = CleanText(value.substr(0, kMaxValueShown));
  if (value.size() > kMaxValueShown) shown += "...";
  return shown;
}

// The integer of a SYSLOGTRAP or DAYSOFFILESRETAINED value, by the rules
// every integer key follows; a value that is none gives 0, and *problem
// says so in the words of event 30102 (note tells what the 0 means).
int32_t IntegerValue(std::string_view value, const char* key, const char* note,
                     std::string* problem) {
  int32_t number = 0;
  if (TryStrToInt32(value, &number)) {
    problem->clear();
    return number;
  }
  *problem = std::string("[Function=DiskSpaceLib.LoadSettings][Key=") + key +
             "][Value=" + ShownValue(value) + "][Error=not a whole number][Note=" + note + "]";
  return 0;
}

// A Yes or No value (in capitals); anything else gives No, and *problem
// says so in the words of event 30102 (note tells what the No means).
bool YesNoValue(const std::string& value, const char* key, const char* note, std::string* problem) {
  problem->clear();
  if (value == "YES") return true;
  if (value != "NO")
    *problem = std::string("[Function=DiskSpaceLib.LoadSettings][Key=") + key +
               "][Value=" + ShownValue(value) + "][Error=neither Yes nor No][Note=" + note + "]";
  return false;
}

// The drive is the value's first letter; an empty value leaves no drive.
// Anything but A to Z names no drive the service knows and would end up in
// file names, log lines and metric labels (half a UTF-8 character, say), so
// such a value also leaves no drive, and is reported once at start. No
// other drive is measured in its place: its history would go under another
// drive's file names.
void SetDrive(Reading& reading, const std::string& value) {
  tSettings& settings = reading.settings;
  std::string& drive_problem = reading.drive_problem;
  drive_problem.clear();
  settings.Drive = value.substr(0, 1);
  if (settings.Drive.empty() || (settings.Drive[0] >= 'A' && settings.Drive[0] <= 'Z')) return;
  settings.Drive.clear();
  drive_problem = "[Function=DiskSpaceLib.LoadSettings][Key=Drive][Value=" + ShownValue(value) +
                  "][Error=not a drive letter; allowed: A to Z][Note=No drive is checked unless "
                  "one is named on the command line]";
}

// The directory whose file system the drive measures. Taken from the line
// as written (a path keeps its letter case), without its surrounding blanks
// and line end. It must be absolute, since the program directory is no
// place to measure from, and free of control characters, which would end up
// in log lines and metric labels. A refused value measures nothing: falling
// back to the drive's link would put another file system's figures under
// this drive's history.
void SetMount(Reading& reading, const std::string& value) {
  tSettings& settings = reading.settings;
  std::string& mount_problem = reading.mount_problem;
  mount_problem.clear();
  settings.Mount.clear();
  settings.MountRefused = false;
  std::string error;
  if (value.empty()) {
    error = "empty; an absolute directory such as /srv is needed";
  } else if (value[0] != '/') {
    error = "not an absolute directory (it must begin with /)";
  } else {
    for (const char c : value)
      if (static_cast<unsigned char>(c) < ' ' || c == '\x7F') error = "holds a control character";
  }
  if (error.empty()) {
    settings.Mount = value;
    return;
  }
  settings.MountRefused = true;
  mount_problem = "[Function=DiskSpaceLib.LoadSettings][Key=Mount][Value=" + ShownValue(value) +
                  "][Error=" + error + "][Note=The drive is not checked until Mount is fixed]";
}

// line is in capitals; raw is the same line as the file holds it.
void ApplyLine(Reading& reading, const std::string& line, std::string_view raw) {
  tSettings& settings = reading.settings;
  ApplyAlertSettingLine(settings, reading.alert_problems, line);
  for (const KeyEntry& entry : kKeys) {
    const size_t key_length = std::strlen(entry.text);
    if (line.size() < key_length || line.compare(0, key_length, entry.text) != 0) continue;
    const std::string_view value = std::string_view(line).substr(key_length);
    switch (entry.key) {
      case Key::kRunAsDaemon:
        settings.RunAsDaemon = line.find("YES") != std::string::npos;
        break;
      case Key::kRemoteComputer:
        settings.RemoteComputer = Trim(value);
        break;
      case Key::kDebug:
        settings.Debug = line.find("YES") != std::string::npos;
        break;
      case Key::kDrive:
        SetDrive(reading, Trim(value));
        break;
      case Key::kJpgFile:
        settings.JpgFile = Trim(value);
        break;
      case Key::kMin:
        settings.i64Min = StrToInt64(WithoutCommas(Trim(value)));
        break;
      case Key::kMax:
        settings.i64Max = StrToInt64(WithoutCommas(Trim(value)));
        break;
      case Key::kLogFile:
        settings.LogFile = Trim(value);
        break;
      case Key::kTitle:
        settings.Title = Trim(value);
        break;
      case Key::kSyslog:
        reading.log.SyslogHost = Trim(value);
        break;
      case Key::kSyslogTrap:
        reading.log.Level =
            IntegerValue(value, "SyslogTrap", "0 is used: only codes beginning with 0 are logged",
                         &reading.level_problem);
        break;
      case Key::kDaysOfFilesRetained:
        reading.log.DaysOfFilesRetained =
            IntegerValue(value, "DaysOfFilesRetained", "0 is used: old log files are not purged",
                         &reading.retained_days_problem);
        break;
      case Key::kMount:
        SetMount(reading, Trim(raw.substr(key_length)));
        break;
      case Key::kMountRequired:
        settings.MountRequired =
            YesNoValue(Trim(value), "MountRequired",
                       "No is used: the drive is measured whatever is mounted at Mount",
                       &reading.mount_required_problem);
        break;
      case Key::kAllFileSystems:
        settings.AllFileSystems = YesNoValue(Trim(value), "AllFileSystems",
                                             "No is used: no file system is taken up by itself",
                                             &reading.all_file_systems_problem);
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

// The problems of the DRIVE, SYSLOGTRAP and DAYSOFFILESRETAINED lines.
std::vector<std::string> LineProblems(const Reading& reading) {
  std::vector<std::string> problems;
  for (const std::string* problem :
       {&reading.drive_problem, &reading.level_problem, &reading.retained_days_problem,
        &reading.mount_problem, &reading.mount_required_problem, &reading.all_file_systems_problem})
    if (!problem->empty()) problems.push_back(*problem);
  return problems;
}

constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

// What a start finds at the settings file's name when FileExists says no
// readable file is there.
std::string WhatStandsInstead(const SettingsPlace& place) {
  Env* env = GetEnv();
  const std::string file = SettingsFileOf(place);
  switch (env->GetFileType(file, false)) {
    case FileType::kMissing:
      // Judged for the user who asks: --check run by another user than the
      // service's may see a directory the service could write to.
      if (!env->MayUseDirectory(place.Dir.empty() ? "." : place.Dir, true))
        return "this user may not write to the program directory";
      return {};
    case FileType::kDirectory:
      return "a directory stands in its place";
    case FileType::kSymlink: {
      const FileType target = env->GetFileType(file, true);
      std::string text;
      env->ReadSymlink(file, &text);
      const std::string link =
          "a symbolic link to '" + QuoteExcerpt(text) + "' stands in its place";
      if (target == FileType::kMissing) return link + ", and nothing is at its end";
      if (target == FileType::kDirectory) return link + ", and a directory is at its end";
      return link + ", and its end cannot be looked at";
    }
    case FileType::kRegular:
    case FileType::kOther:
      break;
  }
  return "it cannot be looked at";
}

}  // namespace

std::string SettingsFileOf(const SettingsPlace& place) {
  return place.File.empty() ? place.Dir + kSettingsFileName : place.File;
}

DriveRoute RouteOf(const tSettings& settings, const SettingsPlace& place) {
  DriveRoute route;
  route.Dir = place.Dir;
  if (!settings.Drive.empty() && (!settings.Mount.empty() || settings.MountRefused)) {
    route.MountLetter = settings.Drive[0];
    route.Mount = settings.Mount;
    route.MountRequired = settings.MountRequired;
  }
  return route;
}

std::string WhySettingsFileCannotBeCreated(const SettingsPlace& place) {
  try {
    if (GetEnv()->FileExists(SettingsFileOf(place))) return {};
    return WhatStandsInstead(place);
  } catch (const std::exception& e) {
    return e.what();
  }
}

std::string DefaultSettingsText(const std::string& drive) {
  std::string text;
  for (const std::string& line : DefaultLines(drive)) text += line + "\r\n";
  return text;
}

SettingsFindings ReadSettingsText(const std::string& contents, tSettings& settings, tLog& log) {
  SettingsFindings findings;
  bool storing = true;
  int line_number = 0;
  Reading reading(settings, log);
  ForEachLine(contents, [&](std::string_view raw) {
    ++line_number;
    const std::string line = UpperAscii(raw);
    const std::string where = "line " + std::to_string(line_number) + ": ";
    // An editor that saves UTF-8 with a byte-order mark puts it before the
    // first key, which then matches nothing, as any character before a key
    // does. Nothing shows it, so it is named.
    if (line.rfind(kByteOrderMark, 0) == 0) {
      const std::string_view rest = raw.substr(std::strlen(kByteOrderMark));
      const std::string upper_rest = UpperAscii(rest);
      if (IsKnownKeyLine(upper_rest) || !WhyIgnored(upper_rest).empty())
        findings.ignored_lines.push_back(
            where + "'" + QuoteExcerpt(rest) +
            "' is ignored: a UTF-8 byte-order mark stands before it, so its key is not read "
            "(save the file without one)");
      return;
    }
    if (!IsKnownKeyLine(line)) {
      const std::string why = WhyIgnored(line);
      if (!why.empty())
        findings.ignored_lines.push_back(where + "'" + QuoteExcerpt(raw) + "' is ignored: " + why);
      return;
    }
    ++findings.key_lines;
    if (!storing) return;
    try {
      ApplyLine(reading, line, raw);
    } catch (const std::exception& e) {
      findings.rejected.push_back(where + e.what() +
                                  "; a start stops reading the file at this line and fails");
      findings.start_error = e.what();
      storing = false;
    }
  });
  for (const std::string& problem : LineProblems(reading)) findings.rejected.push_back(problem);
  for (const std::string& problem : SettleAlertSettingProblems(settings, reading.alert_problems))
    findings.rejected.push_back(problem);
  return findings;
}

std::vector<std::string> SettingsVerdict::Problems() const {
  std::vector<std::string> problems;
  if (!unusable.empty()) {
    problems.push_back(unusable + "; a start fails");
    return problems;
  }
  if (findings.key_lines == 0)
    problems.push_back(std::string(kSettingsFileName) +
                       " holds no setting: a start would run without a drive and log nothing");
  for (const std::string& line : findings.ignored_lines) problems.push_back(line);
  for (const std::string& value : findings.rejected) problems.push_back("refused: " + value);
  if (!drive_problem.empty()) problems.push_back(drive_problem);
  return problems;
}

SettingsVerdict JudgeSettingsFile(const SettingsPlace& place, const std::string& drive_argument,
                                  tSettings& settings, tLog& log) {
  SettingsVerdict verdict;
  std::string contents;
  const std::string file = SettingsFileOf(place);
  try {
    Env* env = GetEnv();
    // As LoadSettings goes: a name where FileExists finds nothing is
    // created, which works only where nothing at all stands.
    if (!env->FileExists(file)) {
      verdict.missing = env->GetFileType(file, false) == FileType::kMissing;
      const std::string why = WhatStandsInstead(place);
      if (why.empty()) {
        contents = DefaultSettingsText(place.DefaultDrive);
      } else {
        verdict.unusable =
            std::string("The settings file ") + file + " can neither be read nor created: " + why;
      }
    } else {
      ReadSettingsFile(place, &contents);
    }
  } catch (const std::exception& e) {
    verdict.unusable = e.what();
  }
  if (!verdict.unusable.empty()) return verdict;

  settings.i64Min = -1;
  settings.i64Max = -1;
  verdict.findings = ReadSettingsText(contents, settings, log);
  const std::string drive =
      drive_argument.empty() ? settings.Drive : UpperAscii(drive_argument.substr(0, 1));
  if (drive.empty()) {
    verdict.drive_problem = "no drive: set Drive, or name one on the command line";
  } else {
    std::string directory;
    try {
      directory = DriveDirectory(RouteOf(settings, place), DriveNumber(drive));
    } catch (...) {
      // Counted as addressing nothing.
    }
    if (directory.empty() && settings.MountRefused && drive == settings.Drive)
      verdict.drive_problem =
          "drive '" + CleanText(drive) + "' is not checked while its Mount setting is refused";
    else if (directory.empty())
      verdict.drive_problem = "drive '" + CleanText(drive) +
                              "' addresses no directory: make a link dosdevices/" +
                              std::string(1, static_cast<char>(drive[0] | 0x20)) +
                              ": in the program directory that points at its mount point";
  }
  return verdict;
}

bool ReloadSettings(const SettingsPlace& place, const std::string& drive_argument,
                    tSettings& settings, tLog& log, std::string* why) {
  const tSettings old_settings = settings;
  const std::string old_host = log.SyslogHost;
  const int32_t old_level = log.Level;
  const int32_t old_days = log.DaysOfFilesRetained;
  // The values a start reads the file over (InitLog sets the log's).
  settings = tSettings{};
  log.SyslogHost.clear();
  log.Level = 0;
  log.DaysOfFilesRetained = 7;
  why->clear();
  try {
    const SettingsVerdict verdict = JudgeSettingsFile(place, drive_argument, settings, log);
    const std::vector<std::string> problems = verdict.Problems();
    if (verdict.missing) {
      *why = std::string("the settings file ") + SettingsFileOf(place) + " is missing";
    } else if (!verdict.unusable.empty()) {
      *why = verdict.unusable;
    } else if (!verdict.findings.start_error.empty()) {
      *why = verdict.findings.start_error;
    } else if (!problems.empty()) {
      *why = problems.front();
      if (problems.size() > 1)
        *why += " (and " + std::to_string(problems.size() - 1) +
                (problems.size() == 2 ? " more problem" : " more problems") +
                ": kelvra --check lists them)";
    }
  } catch (const std::exception& e) {
    *why = e.what();
  }
  if (why->empty()) return true;
  settings = old_settings;
  log.SyslogHost = old_host;
  log.Level = old_level;
  log.DaysOfFilesRetained = old_days;
  return false;
}

void ReadSettingsFile(const SettingsPlace& place, std::string* contents) {
  const std::string file = SettingsFileOf(place);
  // A link to a regular file is allowed (settings kept under /etc); a FIFO
  // or device is not read, as it could block the start for good or stream
  // without end, and neither is a file beyond the cap.
  // A failure a restart would meet again is marked as a refusal of the file;
  // a shortage (no descriptors, no memory) is not.
  Env* env = GetEnv();
  const bool read = place.WithoutLinks ? env->ReadOwnFileHead(file, kMaxSettingsFileBytes, contents)
                                       : env->ReadFileHead(file, kMaxSettingsFileBytes, contents);
  if (!read) {
    const int error = errno;
    const EInOutError failure(std::string("Cannot read the settings file ") + file + ": " +
                              FileErrorReason(error));
    if (RestartMayCure(error)) throw failure;
    throw Refused<EInOutError>(failure, file);
  }
  if (contents->size() > kMaxSettingsFileBytes)
    throw Refused<EInOutError>(
        EInOutError(std::string("The settings file ") + file + " is larger than " +
                    std::to_string(kMaxSettingsFileBytes) + " bytes"),
        file);
}

bool LoadSettings(const SettingsPlace& place, tSettings& settings, tLog& log) {
  Env* env = GetEnv();
  const std::string file = SettingsFileOf(place);
  if (!env->FileExists(file)) WriteDefaultFile(place);
  if (!env->FileExists(file)) return false;
  settings.i64Min = -1;
  settings.i64Max = -1;
  settings.MinWorkedOut = false;
  settings.MaxWorkedOut = false;
  std::string contents;
  ReadSettingsFile(place, &contents);
  Reading reading(settings, log);
  ForEachLine(contents,
              [&reading](std::string_view line) { ApplyLine(reading, UpperAscii(line), line); });
  for (const std::string& problem : SettleAlertSettingProblems(settings, reading.alert_problems))
    LogEvent(log, kCodeBadAlertSetting, problem);
  for (const std::string& problem : LineProblems(reading))
    LogEvent(log, kCodeBadAlertSetting, problem);
  return true;
}

}  // namespace kelvra
