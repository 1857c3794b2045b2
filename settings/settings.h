#pragma once
// The monitor settings and their file, "Kelvra.dat".

#include <cstdint>
#include <string>
#include <vector>

#include "drives/drives.h"
#include "identity/global_settings.h"

namespace kelvra {

struct tSettings {
  bool RunAsDaemon = false;
  std::string RemoteComputer;
  bool Debug = false;
  std::string Drive;        // one letter, or empty
  std::string JpgFile;      // chart file
  std::string AvgFile;      // daily-average file; no key sets it
  std::string LogFile;      // day-ring file
  std::string MetricsFile;  // metrics file; no key sets it, the pass fills it
  std::string PageFile;     // status page; no key sets it, the pass fills it
  std::string AlertFile;    // alert state file; no key sets it, the pass fills it
  std::string SummaryFile;  // status page summary; no key sets it, the pass fills it
  int64_t i64Min = 0;       // chart bounds in bytes; negative: worked out from the ring
  int64_t i64Max = 0;
  // The pass worked the bound out from the ring (the settings left it
  // negative): it widens with the figures for as long as the process runs.
  bool MinWorkedOut = false;
  bool MaxWorkedOut = false;
  int64_t i64Avg = 0;
  std::string Title;
  // Opt-in alerts, forecast and metrics; 0 or false is off. A bad value in
  // the file leaves its feature off (see alert_settings.h).
  int32_t AlertPercent = 0;   // used percentage that raises the usage alert, 1 to 100
  int32_t ForecastDays = 0;   // days of daily averages the fill forecast fits, 3 to 288
  int32_t AlertDays = 0;      // forecast days until full that raise the fill alert
  bool Metrics = false;       // rewrite the metrics file at every pass
  int32_t ForecastHours = 0;  // hours of the day ring the hourly forecast fits, 1 to 24
  int32_t AlertHours = 0;     // hourly forecast hours until full that raise its alert, 1 to 168
  bool StatusPage = false;    // rewrite the status page at every pass
  // Opt-in: the directory (absolute, as written, letter case kept) whose
  // file system the drive measures in place of a dosdevices link; empty
  // without the key. A refused value leaves Mount empty and MountRefused
  // set: the drive then measures nothing rather than another file system.
  std::string Mount;
  bool MountRefused = false;
  // Opt-in: the drive is measured only while a file system is mounted at
  // Mount itself; otherwise it counts as not mounted (no figure), and the
  // file system beneath the directory is never measured in its place.
  bool MountRequired = false;
  // Opt-in, read from the program directory's own settings: every real
  // file system of the machine not watched yet gets an instance directory
  // of its own and is checked by the service.
  bool AllFileSystems = false;
};

extern const char kSettingsFileName[];        // "Kelvra.dat"
extern const char kDefaultDayRingFileName[];  // the default LogFile value

// Where one drive's settings file lies, and what a start writes into it
// when it is missing.
struct SettingsPlace {
  // The drive's directory, relative to the program directory: empty for
  // the program directory's own drive, else the instance directory and a
  // '/' ("d/").
  std::string Dir;
  // The drive letter of the Drive line that a start writes into a missing
  // settings file: "C", or the letter of an instance directory's drive.
  std::string DefaultDrive = "C";
  // An absolute settings file kept elsewhere (the package keeps those of
  // further drives in /etc); empty for the one in Dir.
  std::string File;
  // The file is read as the service reads its own files: a regular file
  // with one link, reached without a link or a mount on the way, so that a
  // reader with more rights than the directory's owner (root running
  // kelvra --add) is led nowhere else.
  bool WithoutLinks = false;
};

// The settings file's name for place: File, else Dir and kSettingsFileName.
std::string SettingsFileOf(const SettingsPlace& place);

// How the drive of settings read in place leads to a directory: the links
// of place's dosdevices folder, and the Mount setting for its Drive.
DriveRoute RouteOf(const tSettings& settings, const SettingsPlace& place);

// Creates the settings file with its twelve default lines when it is
// missing, then reads it into settings and the syslog host, level and
// retention days of log. False when the file is missing and
// cannot be created. Raises EInOutError when the file cannot be read and
// EConvertError for a MIN or MAX value that is not an integer (lines before
// it stay applied). A bad value of an alert, forecast or metrics key turns
// that feature off, and a SyslogTrap or DaysOfFilesRetained value that is
// no integer gives 0; each is logged to log once the whole file is read
// (code 30102); it never raises. Once per drive, at service creation.
bool LoadSettings(const SettingsPlace& place, tSettings& settings, tLog& log);

// Why a start cannot create the settings file where none can be read: what
// stands at its name instead (a directory, a link that points nowhere), or
// a program directory it may not write to. Empty when a start could create
// it, or when something readable stands there. Looks, never writes.
std::string WhySettingsFileCannotBeCreated(const SettingsPlace& place);

// Reads the settings file as a start does into *contents: a regular file
// only (a link to one is followed), at most 64 KiB. Raises EInOutError,
// naming the file and why, when it cannot be read that way; marked as a
// refusal of the file (RefusalOf) unless a restart may cure the cause (no
// descriptors, no memory).
void ReadSettingsFile(const SettingsPlace& place, std::string* contents);

// The text of the settings file that a start writes when it is missing:
// drive (one letter A to Z, else "C") on its Drive line.
std::string DefaultSettingsText(const std::string& drive = "C");

// What a read of the settings text found beside the values it stored.
struct SettingsFindings {
  // "line N: ..." for each line that looks like an entry (a word and a
  // colon) but that no key takes: a misspelt key, a blank before the key
  // or its colon, or a UTF-8 byte-order mark before it. Blank lines and
  // lines beginning with '#' or ';' are notes.
  std::vector<std::string> ignored_lines;
  // Each value refused: a Drive that is no letter, a SyslogTrap or
  // DaysOfFilesRetained that is no integer, the bad values of the alert,
  // forecast, metrics and page keys (the text of their event 30102), and a
  // MIN or MAX that is not an integer, which stops the start.
  std::vector<std::string> rejected;
  // The conversion error of that MIN or MAX, as a start raises it; empty
  // when there is none.
  std::string start_error;
  // How many lines a key took.
  int key_lines = 0;
};

// Reads settings text as LoadSettings reads the file, into settings and the
// three settings of log, from their current values; creates,
// writes and logs nothing and never raises. A MIN or MAX value that is not
// an integer ends the storing at its line, as it ends a start; the lines
// after it are still looked at for unknown keys.
SettingsFindings ReadSettingsText(const std::string& contents, tSettings& settings, tLog& log);

// The judgement of the settings file that a start, a reload and --check
// share: what a start would make of it, with everything that would leave
// the service measuring or logging less than the file seems to ask.
struct SettingsVerdict {
  // Nothing stands at the file's name: a start writes the default file
  // and reads that (when it can; else unusable says why).
  bool missing = false;
  // Why a start fails on the file itself: it can be neither read nor
  // created. Empty when it can be used.
  std::string unusable;
  SettingsFindings findings;
  // No drive in effect (none in the file and none on the command line), or
  // one that addresses no directory; empty when a drive is measured.
  std::string drive_problem;

  // Every problem, each a sentence for the administrator: the unusable
  // file, a file that holds no setting at all, the ignored lines, the
  // refused values ("refused: ..."), the drive. Empty when the file is
  // sound.
  std::vector<std::string> Problems() const;
};

// Judges the settings file in place as a start finds and reads it, without
// creating, writing or logging anything, and reads it (or the defaults a
// start would write) into settings and the log settings of log from their
// current values, with MIN and MAX first set to -1 as a start sets them.
// drive_argument, a drive named on the command line (or empty), stands in
// for the file's Drive as a pass takes it. Never raises.
SettingsVerdict JudgeSettingsFile(const SettingsPlace& place, const std::string& drive_argument,
                                  tSettings& settings, tLog& log);

// Reads the settings file again while the service runs, as a start reads it
// (every key, from the start values of settings and the three log
// settings of log; bounds worked out from the ring are worked out anew), and
// applies it only when JudgeSettingsFile finds it sound with the service's
// drive_argument: a missing file (it is not created again), one that
// cannot be read, holds a MIN or MAX that is not an integer, holds no
// setting, leaves no drive to measure, or has any other problem that
// --check names leaves every setting as it was; *why then says what was
// wrong (the first problem, and how many more there are) and the result is
// false. Logs nothing; never raises. Service thread.
bool ReloadSettings(const SettingsPlace& place, const std::string& drive_argument,
                    tSettings& settings, tLog& log, std::string* why);

}  // namespace kelvra
