#include "commands/run_status.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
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
bool ReadRing(UsageHistory& history, const std::string& file_name, int64_t* written_ms,
              std::string* why) {
  Env* env = GetEnv();
  for (int attempt = 0; attempt < kRingReadAttempts; ++attempt) {
    int64_t before = 0, after = 0;
    if (!env->FileModifiedUnixMs(file_name, &before)) {
      *why = errno == ENOENT ? "no check found: there is no day ring " + QuoteExcerpt(file_name)
                             : "the day ring " + QuoteExcerpt(file_name) +
                                   " cannot be looked at: " + FileErrorReason(errno);
      return false;
    }
    history.DaySlots.fill(0);
    try {
      LoadDayRing(history, file_name);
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

void AddForecasts(WatchedDrive& drive, const DriveStatus& status, int64_t checked_unix_ms,
                  int32_t slot, std::vector<std::string>* notes) {
  const tSettings& settings = drive.Settings;
  const int64_t checked_seconds = WholeSeconds(checked_unix_ms);
  if (settings.ForecastDays > 0) {
    const int64_t today = DayNumber(status.CheckedLocal);
    try {
      LoadDailyAverages(drive.History, drive.PathOf(settings.AvgFile));
      FillForecast f;
      if (ForecastFill(drive.History.DailyAvg, drive.History.BaseDay, today, settings.ForecastDays,
                       status.Size, &f))
        notes->push_back("forecast: " + FillForecastText(status.Drive, settings.ForecastDays, f));
      else
        notes->push_back("forecast: fewer than 3 daily averages in the last " +
                         std::to_string(settings.ForecastDays) + " days");
    } catch (const std::exception& e) {
      notes->push_back(std::string("forecast: ") + e.what());
    }
  }
  if (settings.ForecastHours > 0) {
    // The ring's figures count as fresh as the pass counts them after a
    // start: from the file's last write.
    tDayRingTimes& times = drive.Outlook.RingTimes;
    NoteDayRingRead(times, drive.PathOf(settings.LogFile));
    HourlyForecast h;
    if (ForecastHourly(
            FreshDaySlots(times, drive.History.DaySlots, checked_seconds, settings.ForecastHours),
            slot, settings.ForecastHours, status.Size, &h))
      notes->push_back("hourly forecast: " + HourlyForecastText(status.Drive,
                                                                settings.ForecastHours, h,
                                                                checked_seconds));
    else
      notes->push_back("hourly forecast: fewer than 6 fresh figures in the last " +
                       (settings.ForecastHours == 1
                            ? std::string("hour")
                            : std::to_string(settings.ForecastHours) + " hours"));
  }
}

void AddAlerts(const WatchedDrive& drive, DriveStatus* status) {
  const tSettings& settings = drive.Settings;
  if (settings.AlertPercent <= 0 && settings.AlertDays <= 0 && settings.AlertHours <= 0) return;
  AlertStateRecord record;
  if (!ReadAlertStateFile(drive.PathOf(settings.AlertFile), status->Drive, &record)) return;
  Env* env = GetEnv();
  const struct {
    bool on;
    const AlertMemory& alert;
    const char* name;
    bool logged_at_is_day;
  } alerts[] = {
      {settings.AlertPercent > 0, record.Usage, "usage", true},
      {settings.AlertDays > 0 && settings.ForecastDays > 0, record.Fill, "fill", true},
      {settings.AlertHours > 0, record.Hourly, "hourly", false},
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

DriveStatus ReadDriveStatus(WatchedDrive& drive, int64_t now_unix_ms) {
  const tSettings& settings = drive.Settings;
  DriveStatus status;
  status.Drive = settings.Drive;
  const int32_t drive_number = DriveNumber(settings.Drive);
  status.MountPoint = DriveMountPoint(drive.Query, drive.Route(), drive_number);

  int64_t written_ms = 0;
  std::string why;
  if (!ReadRing(drive.History, drive.PathOf(settings.LogFile), &written_ms, &why)) {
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
  const int64_t used = drive.History.DaySlots[static_cast<size_t>(slot)];
  status.HasFigure = used > 0;
  status.Used = used;
  status.Stale = !recent || !status.HasFigure;

  std::string unmeasured;
  const DiskSpace space = MeasureDriveSpace(drive.Route(), drive_number, &unmeasured);
  status.HasSize = space.Total > 0;
  status.Size = space.Total;
  if (status.HasFigure && status.HasSize) status.Percent = UsedPercent(used, space.Total);

  // Nothing mounted where the drive must have its own file system: the one
  // beneath is not the drive's, so neither its mount point nor its size is
  // shown.
  const bool not_mounted = unmeasured.compare(0, std::strlen(kNotMounted), kNotMounted) == 0;
  if (not_mounted) status.MountPoint = drive.Settings.Mount;
  if (!recent)
    status.Notes.push_back("the last check, at " + DateTimeText(status.CheckedLocal) +
                           ", is older than 10 minutes: checks have stopped");
  if (not_mounted)
    status.Notes.push_back(unmeasured);
  else if (!status.HasFigure)
    status.Notes.push_back("the last check could not measure the drive");
  else if (status.HasSize)
    status.Notes.push_back(FormatGrouped(used) + " of " + FormatGrouped(space.Total) +
                           " bytes used (" + FormatGrouped(status.Percent) + "%), " +
                           FormatGrouped(space.Total > used ? space.Total - used : 0) +
                           " bytes free");
  else
    status.Notes.push_back(FormatGrouped(used) +
                           " bytes used; the size cannot be measured now: " + unmeasured);
  if (status.HasSize) AddForecasts(drive, status, written_ms, slot, &status.Notes);
  AddAlerts(drive, &status);
  return status;
}

namespace {

// The status of the instance directory named letter, read as the service
// reads its drive: from that directory, with its letter as the drive.
DriveStatus ReadInstanceStatus(char letter, int64_t now_unix_ms) {
  const std::string drive_argument(1, letter);
  const std::unique_ptr<WatchedDrive> served = WatchedDrive::OfInstance(letter);
  WatchedDrive& drive = *served;
  DriveStatus status;
  status.Drive = UpperAscii(drive_argument);
  const SettingsVerdict verdict =
      JudgeSettingsFile(drive.Place, drive_argument, drive.Settings, drive.Log);
  if (!verdict.unusable.empty()) {
    status.Notes.push_back(verdict.unusable);
    return status;
  }
  SettlePassDrive(drive.Settings, drive_argument, drive.Instance);
  return ReadDriveStatus(drive, now_unix_ms);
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
    statuses->push_back(ReadInstanceStatus(instance.Letter, now_unix_ms));
  }
}

}  // namespace

int RunStatus(const std::string& drive_argument) {
  // An instance asked alone (--directory) shows its own drive; otherwise
  // the instances under the program directory follow its own drive.
  const bool with_instances = !IsInstanceDirectory();
  InitGlobalSettings();  // the program directory becomes current, as at a start
  const std::string program_dir = GetAppPath("");
  WatchedDrive drive("", drive_argument, IsInstanceDirectory());
  const SettingsVerdict verdict =
      JudgeSettingsFile(drive.Place, drive_argument, drive.Settings, drive.Log);
  if (!verdict.unusable.empty()) {
    std::fprintf(stderr, "kelvra: %s\n", CleanText(verdict.unusable).c_str());
    return kExitFailure;
  }
  SettlePassDrive(drive.Settings, drive_argument, drive.Instance);
  if (drive.Settings.Drive.empty()) {
    std::fprintf(stderr, "kelvra: no drive: set Drive in Kelvra.dat or name one\n");
    return kExitFailure;
  }
  const int64_t now_unix_ms = GetEnv()->UnixTimeMs();
  std::vector<DriveStatus> statuses = {ReadDriveStatus(drive, now_unix_ms)};
  if (with_instances) AddInstanceStatuses(program_dir, now_unix_ms, &statuses);
  const std::string table = StatusTable(statuses);
  const bool written = std::fwrite(table.data(), 1, table.size(), stdout) == table.size();
  if (std::fflush(stdout) != 0 || !written) return kExitFailure;
  for (const DriveStatus& status : statuses)
    if (status.Stale) return kExitFailure;
  return kExitOk;
}

}  // namespace kelvra
