#include "commands/run_check.h"

#include <cstdio>
#include <memory>
#include <vector>

#include "common/exit_status.h"
#include "drives/drives.h"
#include "drives/mount_table.h"
#include "identity/app_paths.h"
#include "identity/global_settings.h"
#include "os/env.h"
#include "pass/check_pass.h"
#include "pass/watched_drive.h"
#include "publish/instance_directories.h"
#include "settings/settings.h"
#include "text/text_helpers.h"

namespace kelvra {
namespace {

// Values come from the file: an escape sequence or a BEL in them must not
// reach the terminal, so they are shown cleaned as the log shows them.
std::string Setting(const char* name, const std::string& value, const std::string& note = {}) {
  std::string line = "  ";
  line += name;
  line.append(line.size() < 24 ? 24 - line.size() : 1, ' ');
  line += CleanText(value);
  if (!note.empty()) line += "  (" + CleanText(note) + ")";
  return line + "\n";
}

std::string Bound(int64_t value) {
  return value < 0 ? std::to_string(value) + "  (taken from the day ring)" : std::to_string(value);
}

std::string OffOr(int32_t value) { return value == 0 ? "0 (off)" : std::to_string(value); }

std::string EffectiveSettings(const tSettings& settings, const tLog& log,
                              const std::string& drive_directory, const std::string& mount_note) {
  std::string out = "Settings in effect:\n";
  out += Setting("Drive", settings.Drive,
                 drive_directory.empty() ? std::string() : "measures " + drive_directory);
  out += Setting("Title", settings.Title);
  out += Setting("MIN", Bound(settings.i64Min));
  out += Setting("MAX", Bound(settings.i64Max));
  out += Setting("LogFile", settings.LogFile, "day ring");
  out += Setting("JPGFile", settings.JpgFile, "chart");
  out += Setting("(averages)", settings.AvgFile, "daily averages");
  out += Setting("Syslog", log.SyslogHost.empty() ? "(none)" : log.SyslogHost);
  out += Setting("SyslogTrap", std::to_string(log.Level));
  out += Setting("DaysOfFilesRetained", OffOr(log.DaysOfFilesRetained));
  out += Setting("AlertPercent", OffOr(settings.AlertPercent));
  out += Setting("ForecastDays", OffOr(settings.ForecastDays));
  out += Setting("AlertDays", OffOr(settings.AlertDays));
  out += Setting("Metrics", settings.Metrics ? "Yes" : "No",
                 settings.Metrics ? "file " + settings.MetricsFile : std::string());
  out += Setting("ForecastHours", OffOr(settings.ForecastHours));
  out += Setting("AlertHours", OffOr(settings.AlertHours));
  out += Setting("StatusPage", settings.StatusPage ? "Yes" : "No");
  if (!mount_note.empty()) out += Setting("Mount", settings.Mount, mount_note);
  if (settings.MountRequired)
    out += Setting("MountRequired", "Yes", "measured only while a file system is mounted there");
  return out;
}

// What the Mount setting of the drive in effect finds: the file system the
// directory is on, from the mount table; empty without the setting. A
// directory that is missing is a problem, *problem then says so.
std::string MountNote(const tSettings& settings, std::string* problem) {
  problem->clear();
  if (settings.Mount.empty()) return {};
  Env* env = GetEnv();
  if (env->GetFileType(settings.Mount, true) != FileType::kDirectory) {
    *problem = "Mount '" + CleanText(settings.Mount) +
               "' is no directory that exists: a pass finds the drive not measurable (event "
               "30003)";
    return "no such directory";
  }
  std::string table;
  if (!env->ReadFile("/proc/self/mountinfo", &table)) return "the mount table cannot be read";
  const MountEntry entry = MountOf(table, settings.Mount);
  if (entry.mount_point.empty()) return "the mount table names no file system for it";
  return "on the file system mounted at " + entry.mount_point +
         (entry.fs_type.empty() ? std::string() : ", type " + entry.fs_type);
}

bool Print(const std::string& text) {
  const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  return std::fflush(stdout) == 0 && written;
}

// The report on one drive's settings file, and whether it is sound.
std::string CheckReport(WatchedDrive& drive, const std::string& drive_argument, bool* sound) {
  tSettings& settings = drive.Settings;
  const std::string file = SettingsFileOf(drive.Place);
  const std::string path = file[0] == '/' ? file : GlobalSettings.AppDir + file;
  std::string report = "Settings file: " + CleanText(path) + "\n";
  const SettingsVerdict verdict =
      JudgeSettingsFile(drive.Place, drive_argument, drive.Settings, drive.Log);
  if (verdict.missing && verdict.unusable.empty())
    report += "It does not exist; the first start creates it with the defaults below.\n";
  const std::vector<std::string> problems = verdict.Problems();

  SettlePassDrive(settings, drive_argument, drive.Instance);
  const std::string drive_directory =
      settings.Drive.empty() || !verdict.drive_problem.empty()
          ? std::string()
          : DriveDirectory(drive.Route(), DriveNumber(settings.Drive));

  std::vector<std::string> all_problems = problems;
  std::string mount_problem;
  const std::string mount_note =
      verdict.unusable.empty() ? MountNote(settings, &mount_problem) : "";
  if (!mount_problem.empty()) all_problems.push_back(mount_problem);
  for (const std::string& problem : all_problems) report += "Problem: " + problem + "\n";
  // A file a start cannot use puts no setting into effect.
  report += verdict.unusable.empty()
                ? EffectiveSettings(settings, drive.Log, drive_directory, mount_note)
                : "No settings are in effect: a start fails.\n";
  report += all_problems.empty() ? "Sound.\n"
                                 : std::to_string(all_problems.size()) +
                                       (all_problems.size() == 1 ? " problem.\n" : " problems.\n");
  *sound = all_problems.empty();
  return report;
}

}  // namespace

int RunCheck(const std::string& drive_argument) {
  InitGlobalSettings();  // the program directory becomes current, as at a start
  WatchedDrive drive("", drive_argument, IsInstanceDirectory());
  bool sound = false;
  std::string report = CheckReport(drive, drive_argument, &sound);
  // The service checks the drive of every instance directory beside its
  // own, and a reload applies each file only when it is sound.
  bool all_sound = sound;
  if (!IsInstanceDirectory()) {
    for (const InstanceDirectory& instance : FindInstanceDirectories("")) {
      if (instance.Error != 0) continue;
      const std::unique_ptr<WatchedDrive> other = WatchedDrive::OfInstance(instance.Letter);
      report += "\n" + CheckReport(*other, other->Argument, &sound);
      all_sound = all_sound && sound;
    }
  }
  if (!Print(report)) return kExitFailure;
  return all_sound ? kExitOk : kExitFailure;
}

}  // namespace kelvra
