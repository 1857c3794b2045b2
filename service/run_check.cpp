/*
 * Builds the --check report. It reads the settings file, or the default text when none exists, and
 * collects every problem the reader flags. It then settles the drive as a pass does and checks
 * that the drive maps to a directory. Finally it prints the problems, a column-aligned table of
 * the settings in effect and a verdict line. Setting formats each table row, and Print writes the
 * whole report in one go. The exit status is failure on a failed write as well as on any problem
 * found.
 */
#include "service/run_check.h"

#include <cstdio>
#include <vector>

#include "common/exit_status.h"
#include "monitor/check_pass.h"
#include "monitor/drives.h"
#include "monitor/settings.h"
#include "os/env.h"
#include "support/global_settings.h"
#include "support/text_helpers.h"

namespace kelvra {
namespace {

// Pads the indented name to column 24 so the values line up; a name that already reaches it gets a
// single blank instead. For example, "MIN" becomes "  MIN" (5 characters) followed by 19 blanks,
// and a note follows the value in parentheses after two blanks.
std::string Setting(const char* name, const std::string& value, const std::string& note = {}) {
  std::string line = "  ";
  line += name;
  line.append(line.size() < 24 ? 24 - line.size() : 1, ' ');
  line += value;
  if (!note.empty()) line += "  (" + note + ")";
  return line + "\n";
}

// RunCheck presets both bounds to -1 before parsing, and any negative value is shown with this
// note.
std::string Bound(int64_t value) {
  return value < 0 ? std::to_string(value) + "  (taken from the day ring)" : std::to_string(value);
}

std::string OffOr(int32_t value) { return value == 0 ? "0 (off)" : std::to_string(value); }

std::string EffectiveSettings(const std::string& drive_directory) {
  const tLog& log = GlobalSettings.Log;
  std::string out = "Settings in effect:\n";
  out += Setting("Drive", gSettings.Drive,
                 drive_directory.empty() ? std::string() : "measures " + drive_directory);
  out += Setting("Title", gSettings.Title);
  out += Setting("MIN", Bound(gSettings.i64Min));
  out += Setting("MAX", Bound(gSettings.i64Max));
  out += Setting("LogFile", gSettings.LogFile, "day ring");
  out += Setting("JPGFile", gSettings.JpgFile, "chart");
  out += Setting("(averages)", gSettings.AvgFile, "daily averages");
  out += Setting("Syslog", log.SyslogHost.empty() ? "(none)" : log.SyslogHost);
  out += Setting("SyslogTrap", std::to_string(log.Level));
  out += Setting("DaysOfFilesRetained", OffOr(log.DaysOfFilesRetained));
  out += Setting("AlertPercent", OffOr(gSettings.AlertPercent));
  out += Setting("ForecastDays", OffOr(gSettings.ForecastDays));
  out += Setting("AlertDays", OffOr(gSettings.AlertDays));
  out += Setting("Metrics", gSettings.Metrics ? "Yes" : "No",
                 gSettings.Metrics ? "file " + gSettings.MetricsFile : std::string());
  out += Setting("ForecastHours", OffOr(gSettings.ForecastHours));
  out += Setting("AlertHours", OffOr(gSettings.AlertHours));
  out += Setting("StatusPage", gSettings.StatusPage ? "Yes" : "No");
  return out;
}

// Flushes even when the write came up short, and succeeds only when every byte went out and the
// flush worked.
bool Print(const std::string& text) {
  const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  return std::fflush(stdout) == 0 && written;
}

}  // namespace

int RunCheck(const std::string& drive_argument) {
  InitGlobalSettings();  // the program directory becomes current, as at a start
  Env* env = GetEnv();
  const std::string path = GlobalSettings.AppDir + kSettingsFileName;
  std::string report = "Settings file: " + path + "\n";
  std::vector<std::string> problems;
  std::string contents;
  // The name is checked relative to the current directory, which InitGlobalSettings made the
  // program directory; path serves only the report.
  if (!env->FileExists(kSettingsFileName)) {
    report += "It does not exist; the first start creates it with the defaults below.\n";
    contents = DefaultSettingsText();
  } else {
    try {
      ReadSettingsFile(&contents);
    } catch (const std::exception& e) {
      problems.push_back(std::string(e.what()) + "; a start fails");
      contents.clear();
    }
  }

  gSettings.i64Min = -1;
  gSettings.i64Max = -1;
  const SettingsFindings findings = ReadSettingsText(contents);
  for (const std::string& line : findings.ignored_lines) problems.push_back(line);
  for (const std::string& value : findings.rejected) problems.push_back("refused: " + value);

  // Applies the command-line drive as a pass would, so the check below looks at the drive a pass
  // would actually use.
  SettlePassDrive(drive_argument);
  std::string drive_directory;
  if (gSettings.Drive.empty()) {
    problems.push_back("no drive: set Drive, or name one on the command line");
  } else {
    // An empty result means the letter maps to no directory; the hint lowercases the letter with |
    // 0x20, so 'D' becomes 'd'.
    drive_directory = DriveDirectory(DriveNumber(gSettings.Drive));
    if (drive_directory.empty())
      problems.push_back("drive '" + gSettings.Drive +
                         "' addresses no directory: make a link dosdevices/" +
                         std::string(1, static_cast<char>(gSettings.Drive[0] | 0x20)) +
                         ": in the program directory that points at its mount point");
  }

  for (const std::string& problem : problems) report += "Problem: " + problem + "\n";
  report += EffectiveSettings(drive_directory);
  // Each ignored line, refused value, read failure or drive problem counts once; two of them print
  // "2 problems.".
  report += problems.empty() ? "Sound.\n"
                             : std::to_string(problems.size()) +
                                   (problems.size() == 1 ? " problem.\n" : " problems.\n");
  // A failed print is a failure even when the settings were sound.
  if (!Print(report)) return kExitFailure;
  return problems.empty() ? kExitOk : kExitFailure;
}

}  // namespace kelvra
