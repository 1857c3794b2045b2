#include "service/kelvra_service.h"

#include <array>
#include <cerrno>
#include <cstring>

#include "common/errors.h"
#include "drives/drives.h"
#include "drives/file_systems.h"
#include "identity/app_paths.h"
#include "identity/global_settings.h"
#include "identity/service_names.h"
#include "os/env.h"
#include "pass/check_pass.h"
#include "pass/leftover_files.h"
#include "publish/instance_directories.h"
#include "publish/overview_page.h"
#include "report/event_codes.h"
#include "report/event_log.h"
#include "report/journal.h"
#include "report/syslog_sender.h"
#include "service/file_system_drives.h"
#include "service/instance_lock.h"
#include "service/service_registry.h"
#include "service/status_text.h"
#include "settings/settings.h"
#include "text/text_helpers.h"

namespace kelvra {
namespace {

constexpr int64_t kOneSecondMs = 1000;
constexpr int64_t kFiveMinutesMs = 5 * 60 * 1000;
constexpr uint32_t kFirstTurnMs = 500;
// Severity 3: the schedule ended through an error.
constexpr int32_t kServiceEndedByErrorCode = 30010;

void Log(tLog& log, tLogRec& rec, int32_t code, const std::string& message) {
  rec.Code = code;
  rec.Message = message;
  std::string file_name;
  LogEntry(log, rec, file_name);
}

std::string ErrorText(const char* class_name, const std::string& message) {
  return "[Function=MainSrv.ServiceExecute][Version=" + GlobalSettings.Version +
         "][Classname=" + class_name + "][Message=" + message + "][Note=The service ends]";
}

// The journal's line for an error that ends the schedule, with the exit
// status it leads to.
// What an error that stops a drive is: the refused history file it names,
// the error's class and message.
std::string ErrorDescription(const std::exception& e) {
  std::string text;
  if (const RefusedFile* refusal = RefusalOf(e)) {
    const std::string& name = refusal->RefusedFileName();
    text += "the history file " + (name.rfind('/', 0) == 0 ? name : GlobalSettings.AppDir + name) +
            " is refused: ";
  }
  return text + ClassNameOf(e) + ": " + e.what();
}

std::string EndingLine(const std::exception& e, int exit_status) {
  return "Kelvra ends: " + ErrorDescription(e) + " (exit status " + std::to_string(exit_status) +
         ")";
}

// The letter a drive goes by: its settings', else the one it was named by.
std::string LetterOf(const WatchedDrive& drive) {
  return CleanText(
      UpperAscii(drive.Settings.Drive.empty() ? drive.Argument : drive.Settings.Drive));
}

// A journal line about one drive of several names it first.
std::string AboutDrive(const WatchedDrive& drive, const std::string& line) {
  return "drive " + LetterOf(drive) + " (" + GlobalSettings.AppDir + drive.Dir() + "): " + line;
}

}  // namespace

TKelvraService::TKelvraService() {
  try {
    ServiceCreate();
  } catch (const std::exception& e) {
    create_error_ = std::string(ClassNameOf(e)) + ": " + e.what();
    // The loader's messages name the key or the value, not where the file is.
    if (settings_unavailable_)
      create_error_ += " (settings file " + GlobalSettings.AppDir + kSettingsFileName + ")";
    ReportModuleCreateError(kServiceDisplayName, create_error_);
  } catch (...) {
    create_error_ = "unknown error";
    ReportModuleCreateError(kServiceDisplayName, create_error_);
  }
}

WatchedDrive* TKelvraService::Drive(size_t index) {
  return index < drives_.size() ? drives_[index].drive.get() : nullptr;
}

tLog& TKelvraService::OwnLog() { return drives_.front().drive->Log; }

void TKelvraService::ServiceCreate() {
  InitGlobalSettings();
  drives_.clear();
  ServedDrive own;
  own.drive = std::make_unique<WatchedDrive>("", GetEnv()->ParamStr(1), IsInstanceDirectory());
  drives_.push_back(std::move(own));
  WatchedDrive& drive = *drives_.front().drive;
  // Without its settings the service would run with no drive and no log
  // level, doing nothing and saying nothing; it refuses to serve instead.
  // A value that stops the loader (a MIN or MAX that is no number) would
  // leave the settings after it unread; the service does not run on half
  // its settings either.
  // Settings the administrator must mend exit with the configuration
  // status, which systemd does not restart; a shortage (no descriptors, no
  // memory) or a full disk exits with the failure status, after which a
  // restart may find the settings usable.
  bool loaded = false;
  try {
    loaded = LoadSettings(drive.Place, drive.Settings, drive.Log);
  } catch (const EConvertError&) {
    settings_unavailable_ = true;
    failure_status_ = kExitConfigError;
    throw;
  } catch (const std::exception& e) {
    settings_unavailable_ = true;
    failure_status_ = RefusalOf(e) != nullptr ? kExitConfigError : kExitFailure;
    throw;
  } catch (...) {
    settings_unavailable_ = true;
    failure_status_ = kExitFailure;
    throw;
  }
  if (!loaded) {
    settings_unavailable_ = true;
    // Something standing at the name, or a directory the service may not
    // write, stays so; a file that could not be made in a writable
    // directory (a full disk, no descriptors) may be made next time.
    Env* env = GetEnv();
    const bool for_good = env->GetFileType(kSettingsFileName, false) != FileType::kMissing ||
                          !env->MayUseDirectory(GlobalSettings.AppDir, /*write=*/true);
    failure_status_ = for_good ? kExitConfigError : kExitFailure;
    const std::string why = WhySettingsFileCannotBeCreated(drive.Place);
    ReportModuleCreateError(kServiceDisplayName, std::string("The settings file ") +
                                                     GlobalSettings.AppDir + kSettingsFileName +
                                                     " can neither be read nor created" +
                                                     (why.empty() ? std::string() : ": " + why));
  }
  // Before the first pass: temporary files that a kill left behind.
  if (loaded) RemoveLeftoverTempFiles(ReplacedFileNames(drive));
  SetServiceRegistry(drive.Log, "");
  tLogRec rec;
  Log(drive.Log, rec, 71000, "ServiceCreate. version=" + GlobalSettings.Version);
}

size_t TKelvraService::AddInstanceDrives() {
  if (IsInstanceDirectory() || drives_.empty()) return 0;
  Env* env = GetEnv();
  size_t added = 0;
  std::vector<InstanceDirectory> instances = FindInstanceDirectories("");
  // The package keeps the settings of further drives in /etc: a drive whose
  // settings stand there gets its directory here, made by the service.
  const std::array<bool, 26> kept_in_etc = LettersKeptInPackage();
  for (char letter = 'a'; letter <= 'z'; ++letter) {
    if (!kept_in_etc[letter - 'a']) continue;
    bool listed = false;
    for (const InstanceDirectory& instance : instances)
      listed = listed || instance.Letter == letter;
    if (listed) continue;
    const std::string name(1, letter);
    if (env->GetFileType(name, false) == FileType::kMissing) env->CreateDirectory(name);
    if (env->GetFileType(name, false) != FileType::kDirectory) continue;
    instances.push_back(InstanceDirectory{letter, GetAppPath("") + name + "/", 0});
  }
  for (const InstanceDirectory& instance : instances) {
    const std::string dir(1, instance.Letter);
    const std::string dir_path = dir + "/";
    bool served = false;
    for (const ServedDrive& existing : drives_)
      served = served || existing.drive->Dir() == dir_path;
    if (served) continue;
    std::unique_ptr<WatchedDrive> drive = WatchedDrive::OfInstance(instance.Letter);
    if (instance.Error != 0) {
      ReportToJournal(AboutDrive(*drive, std::string("not served: its directory cannot be read (") +
                                             std::strerror(instance.Error) + ")"),
                      kJournalWarning);
      continue;
    }
    // One writer per directory: a process of its own that still serves it
    // (an instance started with --directory) keeps it.
    std::unique_ptr<FileLock> lock = env->TryLockFile(dir_path + kInstanceLockFileName);
    if (!lock) {
      const int error = errno;
      ReportToJournal(
          AboutDrive(*drive, error == EWOULDBLOCK
                                 ? std::string("not served here: another process serves it")
                                 : std::string("not served: its lock cannot be taken (") +
                                       std::strerror(error) + ")"),
          kJournalWarning);
      continue;
    }
    try {
      if (!LoadSettings(drive->Place, drive->Settings, drive->Log)) {
        const std::string why = WhySettingsFileCannotBeCreated(drive->Place);
        ReportToJournal(AboutDrive(*drive,
                                   "not served: its settings file can neither be read "
                                   "nor created" +
                                       (why.empty() ? std::string() : ": " + why)),
                        kJournalError);
        continue;
      }
    } catch (const std::exception& e) {
      ReportToJournal(AboutDrive(*drive, std::string("not served: its settings: ") +
                                             ClassNameOf(e) + ": " + e.what()),
                      kJournalError);
      continue;
    }
    RemoveLeftoverTempFiles(ReplacedFileNames(*drive));
    ServedDrive served_drive;
    served_drive.drive = std::move(drive);
    served_drive.lock = std::move(lock);
    served_drive.first_pass_due = true;
    drives_.push_back(std::move(served_drive));
    ++added;
  }
  drives_.front().drive->OverviewByService = drives_.size() > 1;
  // With more than one drive, each journal line names its drive.
  if (drives_.size() > 1) {
    for (ServedDrive& served : drives_) {
      const std::string letter = LetterOf(*served.drive);
      served.drive->Log.JournalTag = "drive " + (letter.empty() ? std::string("?") : letter) + ": ";
    }
  }
  return added;
}

void TKelvraService::StopDrive(ServedDrive& served, const std::exception* e) {
  WatchedDrive& drive = *served.drive;
  served.stopped = true;
  failure_status_ = e != nullptr && RefusalOf(*e) != nullptr ? kExitDataError : kExitFailure;
  tLogRec error_rec;
  Log(drive.Log, error_rec, kServiceEndedByErrorCode,
      e != nullptr ? ErrorText(ClassNameOf(*e), e->what())
                   : ErrorText("Exception", "unknown error"));
  if (drives_.size() == 1) {
    ReportToJournal(e != nullptr ? EndingLine(*e, failure_status_)
                                 : "Kelvra ends: unknown error (exit status " +
                                       std::to_string(kExitFailure) + ")",
                    kJournalError);
  } else {
    ReportToJournal(
        AboutDrive(drive, "no longer checked: " +
                              (e != nullptr ? ErrorDescription(*e) : std::string("unknown error"))),
        kJournalError);
  }
}

size_t TKelvraService::TakeUpFileSystems() {
  if (IsInstanceDirectory() || drives_.empty() || drives_.front().stopped) return 0;
  WatchedDrive& own = *drives_.front().drive;
  if (!own.Settings.AllFileSystems) return 0;
  Env* env = GetEnv();
  std::string table;
  if (!env->ReadFile("/proc/self/mountinfo", &table)) return 0;
  // What is watched already: the file systems of the drives served here and
  // of every other instance directory (another process may serve it).
  std::vector<std::string> watched;
  const auto watch = [&](WatchedDrive& drive) {
    const std::string mount_point = WatchedMountPoint(drive);
    if (!mount_point.empty()) watched.push_back(DeviceMountedAt(table, mount_point));
  };
  for (ServedDrive& served : drives_) watch(*served.drive);
  std::array<bool, 26> served_letters{};
  for (const ServedDrive& served : drives_)
    if (served.drive->Dir().size() == 2) served_letters[served.drive->Dir()[0] - 'a'] = true;
  std::vector<std::unique_ptr<WatchedDrive>> others =
      ReadInstanceDrives(/*without_links=*/false, served_letters);
  for (const auto& other : others) watch(*other);

  size_t written = 0;
  for (const FileSystem& file_system : RealFileSystems(table)) {
    bool known = false;
    for (const std::string& device : watched) known = known || device == file_system.device;
    if (known) continue;
    const char letter = NextFreeLetter(TakenLetters(own.Settings.Drive));
    if (letter == 0) {
      if (!letters_ran_out_told_)
        ReportToJournal("the file system mounted at " + CleanText(file_system.mount_point) +
                            " and any further ones are not watched: every drive letter is taken",
                        kJournalWarning);
      letters_ran_out_told_ = true;
      break;
    }
    std::string error;
    const std::string file = std::string(1, letter) + "/" + kSettingsFileName;
    if (!WriteNewInstanceSettings(letter, file_system.mount_point, own.Settings, own.Log, file,
                                  &error)) {
      ReportToJournal("the file system mounted at " + CleanText(file_system.mount_point) +
                          " is not watched: " + CleanText(error),
                      kJournalWarning);
      // The same next time: its letter stays taken only once it has a file.
      watched.push_back(file_system.device);
      continue;
    }
    ReportToJournal("drive " + std::string(1, static_cast<char>(letter - 'a' + 'A')) +
                    " watches the file system mounted at " + CleanText(file_system.mount_point) +
                    " (" + CleanText(file_system.fs_type) +
                    "); its settings: " + GlobalSettings.AppDir + file);
    watched.push_back(file_system.device);
    ++written;
  }
  return written > 0 ? AddInstanceDrives() : 0;
}

template <typename Step>
bool TKelvraService::Guarded(ServedDrive& served, Step step) {
  try {
    return step();
  } catch (const std::exception& e) {
    StopDrive(served, &e);
  } catch (...) {
    StopDrive(served, nullptr);
  }
  return false;
}

void TKelvraService::RunTick(bool due) {
  // Each pass begins (its day ring read, its start logged, its moment
  // taken); then the sizes of all drives are asked for at once, each within
  // its own time limit, and each pass goes on as soon as its drive's answer
  // is in, so a drive that hangs holds up no other; then one pause for all
  // the passes, each pass's end, and the overview.
  struct Checked {
    ServedDrive* served;
    PassStart start;
  };
  std::vector<Checked> checked;
  std::vector<DriveToMeasure> to_measure;
  for (ServedDrive& served : drives_) {
    if (served.stopped || (!due && !served.first_pass_due)) continue;
    served.first_pass_due = false;
    if (check_pass_) {
      Guarded(served, [&] {
        served.outcome = check_pass_();
        return true;
      });
      continue;
    }
    Checked entry{&served, PassStart()};
    if (!Guarded(served, [&] { return BeginCheckPass(*served.drive, &entry.start); })) continue;
    const WatchedDrive& drive = *served.drive;
    to_measure.push_back(DriveToMeasure{drive.Route(), entry.start.DriveNumber});
    checked.push_back(entry);
  }
  std::vector<ServedDrive*> paused;
  MeasureDrivesAtOnce(to_measure, [&](size_t index, const DriveMeasurement& measured) {
    Checked& entry = checked[index];
    ServedDrive& served = *entry.served;
    const bool reached_pause = Guarded(served, [&] {
      bool reached = false;
      ContinueCheckPass(*served.drive, entry.start, &measured, nullptr, UnmeasuredDrive::kFileZero,
                        &served.outcome, &reached);
      return reached;
    });
    if (reached_pause) paused.push_back(&served);
  });
  if (!paused.empty()) GetEnv()->SleepMs(kCheckPassPauseMs);
  for (ServedDrive* served : paused) {
    Guarded(*served, [&] {
      EndCheckPass(*served->drive);
      return true;
    });
  }
  WriteOverview();
}

void TKelvraService::WriteOverview() {
  WatchedDrive& own = *drives_.front().drive;
  own.OverviewByService = drives_.size() > 1;
  if (!own.OverviewByService || drives_.front().stopped || !own.Settings.StatusPage ||
      !WritesOverview(own.Settings, own.Instance) || own.Settings.Drive.empty())
    return;
  try {
    const PassOutcome& outcome = drives_.front().outcome;
    std::vector<ServedSummary> served;
    for (size_t i = 1; i < drives_.size(); ++i) {
      const ServedDrive& instance = drives_[i];
      const WatchedDrive& drive = *instance.drive;
      if (instance.stopped || !drive.Settings.StatusPage || drive.Dir().empty()) continue;
      served.push_back(
          ServedSummary{drive.Dir()[0], SummaryOfPass(drive.Settings, instance.outcome)});
    }
    std::vector<OverviewRow> rows;
    GatherOverviewRows(SummaryOfPass(own.Settings, outcome), GetEnv()->UnixTimeMs(), &rows, served);
    WriteOverviewPage(own.Published.Overview, own.Log, own.Settings.Title, rows,
                      outcome.Figures.Measured, DayNumber(outcome.Figures.Measured));
  } catch (const std::exception&) {
    // The overview is a view: the drives' own files stand without it.
  }
}

std::vector<PassOutcome> TKelvraService::Outcomes() const {
  std::vector<PassOutcome> outcomes;
  for (const ServedDrive& served : drives_)
    if (!served.stopped) outcomes.push_back(served.outcome);
  return outcomes;
}

void TKelvraService::ServiceExecute(ServiceThread& thread) {
  tLogRec rec;
  Env* env = GetEnv();
  try {
    ReportToJournal("Kelvra " + GlobalSettings.Version + " starts; program directory " +
                    GlobalSettings.AppDir);
    Log(OwnLog(), rec, 71001, "ServiceExecute. version=" + GlobalSettings.Version);
    // The service, not a single check, serves the instance directories.
    AddInstanceDrives();
    // One second in the past, so the first pass runs on the first turn.
    // The schedule runs on the Unix time, not on local time: a change of
    // the time zone or of summer time moves neither the due time nor the
    // rhythm, while setting the clock moves the Unix time as well (passes
    // catch up after a set forward and wait after a set back).
    int64_t next_check_ms = env->UnixTimeMs() - kOneSecondMs;
    bool first_turn = true;
    while (!thread.Terminated()) {
      // The first turn comes half a second after the start whatever is
      // waiting; later turns come when the next check is due or a request
      // arrives, so the thread sleeps between passes.
      if (first_turn) {
        env->SleepMs(kFirstTurnMs);
        first_turn = false;
      } else {
        thread.WaitForRequestOrDue(next_check_ms);
      }
      thread.ProcessRequests();
      const bool due = env->UnixTimeMs() > next_check_ms;
      bool first_passes = false;
      for (const ServedDrive& served : drives_)
        first_passes = first_passes || served.first_pass_due;
      if (!due && !first_passes) continue;
      // Added to the previous due time, not to now, so the phase is kept.
      if (due) next_check_ms += kFiveMinutesMs;
      // A file system mounted since the last tick is checked at this one.
      if (due) TakeUpFileSystems();
      {
        // The line announcing the next check belongs to the tick: its
        // datagram leaves through the passes' socket and look-up.
        const SyslogBatch pass_datagrams;
        RunTick(due);
        bool any_left = false;
        for (const ServedDrive& served : drives_) any_left = any_left || !served.stopped;
        if (!any_left) {
          ended_by_error_ = true;
          return;
        }
        if (due)
          Log(OwnLog(), rec, 71003,
              "ServiceExecute. Next check=" + DateTimeText(env->LocalTimeOf(next_check_ms)));
      }
      thread.ReportStatus(ServiceStatusText(Outcomes(), env->LocalTimeOf(next_check_ms)));
    }
    std::string file_name;
    LogEntry(OwnLog(), rec, file_name);
    ReportToJournal("Kelvra stopped");
  } catch (const std::exception& e) {
    ended_by_error_ = true;
    failure_status_ = RefusalOf(e) != nullptr ? kExitDataError : kExitFailure;
    tLogRec error_rec;
    Log(OwnLog(), error_rec, kServiceEndedByErrorCode, ErrorText(ClassNameOf(e), e.what()));
    ReportToJournal(EndingLine(e, failure_status_), kJournalError);
  } catch (...) {
    ended_by_error_ = true;
    failure_status_ = kExitFailure;
    tLogRec error_rec;
    Log(OwnLog(), error_rec, kServiceEndedByErrorCode, ErrorText("Exception", "unknown error"));
    ReportToJournal("Kelvra ends: unknown error (exit status " + std::to_string(kExitFailure) + ")",
                    kJournalError);
  }
}

void TKelvraService::ServiceStop(bool& stopped) {
  tLogRec rec;
  Log(OwnLog(), rec, 71004, "ServiceStop. version=" + GlobalSettings.Version);
  stopped = true;
}

bool TKelvraService::ServiceReload() {
  bool all_applied = true;
  for (ServedDrive& served : drives_) {
    WatchedDrive& drive = *served.drive;
    std::string why;
    // A drive on the command line stands in for the file's at every pass, so
    // a file without one is sound for such a service.
    const bool applied =
        ReloadSettings(drive.Place, drive.Argument, drive.Settings, drive.Log, &why);
    all_applied = all_applied && applied;
    const int32_t code = applied ? kCodeSettingsReloaded : kCodeSettingsNotReloaded;
    const std::string text = applied ? std::string("ServiceReload. Settings read again from ") +
                                           kSettingsFileName + ", version=" + GlobalSettings.Version
                                     : std::string("[Function=MainSrv.ServiceReload][File=") +
                                           kSettingsFileName + "][Error=" + why +
                                           "][Note=The settings in use stay]";
    LogEvent(drive.Log, code, text);
    // The administrator who asked for the reload looks in the journal: the
    // outcome goes there even when the level (the new one, once applied)
    // keeps it out of the log, which would otherwise put it there itself.
    if (SeverityDigit(code) > drive.Log.Level) {
      MirrorEventToJournal(SeverityDigit(code), drive.Log.JournalTag + CodeText(code) + ": " +
                                                    ReplaceChar(text, '"', '\''));
    }
  }
  AddInstanceDrives();
  return all_applied;
}

void TKelvraService::ServiceShutdown() {
  tLogRec rec;
  Log(OwnLog(), rec, 71005, "ServiceShutdown. version=" + GlobalSettings.Version);
}

}  // namespace kelvra
