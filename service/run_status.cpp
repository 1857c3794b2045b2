#include "service/run_status.h"

#include <cerrno>
#include <cstdio>
#include <exception>

#include "common/exit_status.h"
#include "drives/drives.h"
#include "history/history_store.h"
#include "identity/app_paths.h"
#include "identity/global_settings.h"
#include "os/env.h"
#include "outlook/alert_state_file.h"
#include "outlook/fill_forecast.h"
#include "outlook/hourly_forecast.h"
#include "pass/check_pass.h"
#include "publish/instance_directories.h"
#include "report/refused_write.h"
#include "settings/settings.h"
#include "text/text_helpers.h"

namespace kelvra {
namespace {

constexpr int kRingReadAttempts = 3;

int64_t WholeSeconds(int64_t unix_ms) { return unix_ms / 1000 - (unix_ms % 1000 < 0 ? 1 : 0); }

// Reads the day ring into DaySlots and its modification time into
// *written_ms, the two from the same version of the file: a check that
// replaces it meanwhile has the read made again. False, with the reason in
// *why, when no ring can be read.
bool ReadRing(const std::string& file_name, int64_t* written_ms, std::string* why) {
  Env* env = GetEnv();
  for (int attempt = 0; attempt < kRingReadAttempts; ++attempt) {
    int64_t before = 0, after = 0;
    if (!env->FileModifiedUnixMs(file_name, &before)) {
      *why = errno == ENOENT ? "no check found: there is no day ring " + QuoteExcerpt(file_name)
                             : "the day ring " + QuoteExcerpt(file_name) +
                                   " cannot be looked at: " + FileErrorReason(errno);
      return false;
    }
    DaySlots.fill(0);
    try {
      LoadDayRing(file_name);
    } catch (const std::exception& e) {
      *why = e.what();
      return false;
    }
    if (env->FileModifiedUnixMs(file_name, &after) && after == before) {
      *written_ms = before;
      return true;
    }
  }
  *why = "the day ring " + QuoteExcerpt(file_name) + " changed at every read";
  return false;
}

void AddForecasts(const DriveStatus& status, int64_t checked_unix_ms, int32_t slot,
                  std::vector<std::string>* notes) {
  const int64_t checked_seconds = WholeSeconds(checked_unix_ms);
  if (gSettings.ForecastDays > 0) {
    const int64_t today = DayNumber(status.CheckedLocal);
    try {
      LoadDailyAverages(gSettings.AvgFile);
      FillForecast f;
      if (ForecastFill(DailyAvg, BaseDay, today, gSettings.ForecastDays, status.Size, &f))
        notes->push_back("forecast: " + FillForecastText(status.Drive, gSettings.ForecastDays, f));
      else
        notes->push_back("forecast: fewer than 3 daily averages in the last " +
                         std::to_string(gSettings.ForecastDays) + " days");
    } catch (const std::exception& e) {
      notes->push_back(std::string("forecast: ") + e.what());
    }
  }
  if (gSettings.ForecastHours > 0) {
    // The ring's figures count as fresh as the pass counts them after a
    // start: from the file's last write.
    NoteDayRingRead(gSettings.LogFile);
    HourlyForecast h;
    if (ForecastHourly(FreshDaySlots(checked_seconds, gSettings.ForecastHours), slot,
                       gSettings.ForecastHours, status.Size, &h))
      notes->push_back("hourly forecast: " + HourlyForecastText(status.Drive,
                                                                gSettings.ForecastHours, h,
                                                                checked_seconds));
    else
      notes->push_back("hourly forecast: fewer than 6 fresh figures in the last " +
                       (gSettings.ForecastHours == 1
                            ? std::string("hour")
                            : std::to_string(gSettings.ForecastHours) + " hours"));
  }
}

void AddAlerts(DriveStatus* status) {
  if (gSettings.AlertPercent <= 0 && gSettings.AlertDays <= 0 && gSettings.AlertHours <= 0) return;
  AlertStateRecord record;
  if (!ReadAlertStateFile(gSettings.AlertFile, status->Drive, &record)) return;
  Env* env = GetEnv();
  const struct {
    bool on;
    const AlertMemory& alert;
    const char* name;
    bool logged_at_is_day;
  } alerts[] = {
      {gSettings.AlertPercent > 0, record.Usage, "usage", true},
      {gSettings.AlertDays > 0 && gSettings.ForecastDays > 0, record.Fill, "fill", true},
      {gSettings.AlertHours > 0, record.Hourly, "hourly", false},
  };
  for (const auto& a : alerts) {
    if (!a.on || !a.alert.Holds) continue;
    status->Alerts.push_back(a.name);
    const TDateTime when = a.logged_at_is_day ? static_cast<TDateTime>(a.alert.LoggedAt)
                                              : env->LocalTimeOf(a.alert.LoggedAt * 1000);
    status->Notes.push_back(std::string(a.name) + " alert (last told " + DateTimeText(when) +
                            "): " + a.alert.Text);
  }
}

}  // namespace

DriveStatus ReadDriveStatus(int64_t now_unix_ms) {
  DriveStatus status;
  status.Drive = gSettings.Drive;
  const int32_t drive_number = DriveNumber(gSettings.Drive);
  status.MountPoint = DriveMountPoint(drive_number);

  int64_t written_ms = 0;
  std::string why;
  if (!ReadRing(gSettings.LogFile, &written_ms, &why)) {
    status.Notes.push_back(why);
    return status;
  }
  Env* env = GetEnv();
  status.Checked = true;
  status.CheckedLocal = env->LocalTimeOf(written_ms);
  const int64_t age_ms = now_unix_ms - written_ms;
  const bool recent = age_ms <= kStaleCheckAfterMs && age_ms >= -kStaleCheckAfterMs;
  // The ring is rewritten by every check, so the slot of its last write
  // holds that check's figure.
  const int32_t slot = DaySlotAt(DecodeDateTime(status.CheckedLocal));
  const int64_t used = DaySlots[static_cast<size_t>(slot)];
  status.HasFigure = used > 0;
  status.Used = used;
  status.Stale = !recent || !status.HasFigure;

  std::string unmeasured;
  const DiskSpace space = MeasureDriveSpace(drive_number, &unmeasured);
  status.HasSize = space.Total > 0;
  status.Size = space.Total;
  if (status.HasFigure && status.HasSize) status.Percent = UsedPercent(used, space.Total);

  if (!recent)
    status.Notes.push_back("the last check, at " + DateTimeText(status.CheckedLocal) +
                           ", is older than 10 minutes: checks have stopped");
  if (!status.HasFigure)
    status.Notes.push_back("the last check could not measure the drive");
  else if (status.HasSize)
    status.Notes.push_back(FormatGrouped(used) + " of " + FormatGrouped(space.Total) +
                           " bytes used (" + FormatGrouped(status.Percent) + "%), " +
                           FormatGrouped(space.Total > used ? space.Total - used : 0) +
                           " bytes free");
  else
    status.Notes.push_back(FormatGrouped(used) +
                           " bytes used; the size cannot be measured now: " + unmeasured);
  if (status.HasSize) AddForecasts(status, written_ms, slot, &status.Notes);
  AddAlerts(&status);
  return status;
}

namespace {

// The status of the instance whose program directory is dir (with a
// trailing separator), read as that instance reads its settings: from its
// own directory, with its letter as the drive its unit names. The settings
// of the drive read before are dropped first, so nothing of theirs leaks in.
DriveStatus ReadInstanceStatus(const std::string& dir, char letter, int64_t now_unix_ms) {
  Env* env = GetEnv();
  const std::string drive_argument(1, letter);
  DriveStatus status;
  status.Drive = UpperAscii(drive_argument);
  // The directory must become current before anything relative is read:
  // otherwise the files of the directory before would be read in its place.
  if (!env->SetCurrentDir(dir)) {
    status.Notes.push_back("the directory " + QuoteExcerpt(dir) +
                           " cannot be entered: " + FileErrorReason(errno));
    return status;
  }
  SetBuiltInProgramDir(dir);
  SetInstanceDirectory(true);
  SetDefaultDrive(drive_argument);
  gSettings = tSettings{};
  InitGlobalSettings();
  const SettingsVerdict verdict = JudgeSettingsFile(drive_argument);
  if (!verdict.unusable.empty()) {
    status.Notes.push_back(verdict.unusable);
    return status;
  }
  SettlePassDrive(drive_argument);
  return ReadDriveStatus(now_unix_ms);
}

// The instances served beside the program directory program_dir, each
// read from its own directory; one that cannot be looked into is listed
// too, with the reason.
void AddInstanceStatuses(const std::string& program_dir, int64_t now_unix_ms,
                         std::vector<DriveStatus>* statuses) {
  for (const InstanceDirectory& instance : FindInstanceDirectories(program_dir)) {
    if (instance.Error != 0) {
      DriveStatus status;
      status.Drive = std::string(1, static_cast<char>(instance.Letter - 'a' + 'A'));
      status.Notes.push_back("the directory " + QuoteExcerpt(instance.Path) +
                             " cannot be read: " + FileErrorReason(instance.Error));
      statuses->push_back(status);
      continue;
    }
    statuses->push_back(ReadInstanceStatus(instance.Path, instance.Letter, now_unix_ms));
  }
}

}  // namespace

int RunStatus(const std::string& drive_argument) {
  // An instance asked alone (--directory) shows its own drive; otherwise
  // the instances under the program directory follow its own drive.
  const bool with_instances = !IsInstanceDirectory();
  InitGlobalSettings();  // the program directory becomes current, as at a start
  const std::string program_dir = GetAppPath("");
  const SettingsVerdict verdict = JudgeSettingsFile(drive_argument);
  if (!verdict.unusable.empty()) {
    std::fprintf(stderr, "kelvra: %s\n", CleanText(verdict.unusable).c_str());
    return kExitFailure;
  }
  SettlePassDrive(drive_argument);
  if (gSettings.Drive.empty()) {
    std::fprintf(stderr, "kelvra: no drive: set Drive in Kelvra.dat or name one\n");
    return kExitFailure;
  }
  const int64_t now_unix_ms = GetEnv()->UnixTimeMs();
  std::vector<DriveStatus> statuses = {ReadDriveStatus(now_unix_ms)};
  if (with_instances) AddInstanceStatuses(program_dir, now_unix_ms, &statuses);
  const std::string table = StatusTable(statuses);
  const bool written = std::fwrite(table.data(), 1, table.size(), stdout) == table.size();
  if (std::fflush(stdout) != 0 || !written) return kExitFailure;
  for (const DriveStatus& status : statuses)
    if (status.Stale) return kExitFailure;
  return kExitOk;
}

}  // namespace kelvra
