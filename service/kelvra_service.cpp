#include "service/kelvra_service.h"

#include "common/errors.h"
#include "identity/global_settings.h"
#include "identity/service_names.h"
#include "os/env.h"
#include "pass/check_pass.h"
#include "pass/leftover_files.h"
#include "report/event_codes.h"
#include "report/event_log.h"
#include "report/journal.h"
#include "report/syslog_sender.h"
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

void Log(tLogRec& rec, int32_t code, const std::string& message) {
  rec.Code = code;
  rec.Message = message;
  std::string file_name;
  LogEntry(rec, file_name);
}

std::string ErrorText(const char* class_name, const std::string& message) {
  return "[Function=MainSrv.ServiceExecute][Version=" + GlobalSettings.Version +
         "][Classname=" + class_name + "][Message=" + message + "][Note=The service ends]";
}

// The journal's line for an error that ends the schedule, with the exit
// status it leads to.
std::string EndingLine(const std::exception& e, int exit_status) {
  std::string line = "Kelvra ends: ";
  if (const RefusedFile* refusal = RefusalOf(e)) {
    const std::string& name = refusal->RefusedFileName();
    line += "the history file " + (name.rfind('/', 0) == 0 ? name : GlobalSettings.AppDir + name) +
            " is refused: ";
  }
  return line + ClassNameOf(e) + ": " + e.what() + " (exit status " + std::to_string(exit_status) +
         ")";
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

void TKelvraService::ServiceCreate() {
  InitGlobalSettings();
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
    loaded = LoadSettings();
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
    const std::string why = WhySettingsFileCannotBeCreated();
    ReportModuleCreateError(kServiceDisplayName, std::string("The settings file ") +
                                                     GlobalSettings.AppDir + kSettingsFileName +
                                                     " can neither be read nor created" +
                                                     (why.empty() ? std::string() : ": " + why));
  }
  // Before the first pass: temporary files that a kill left behind.
  if (loaded) RemoveLeftoverTempFiles(ReplacedFileNames());
  SetServiceRegistry("");
  tLogRec rec;
  Log(rec, 71000, "ServiceCreate. version=" + GlobalSettings.Version);
}

PassOutcome TKelvraService::RunCheckPass() {
  if (check_pass_) return check_pass_();
  PassOutcome outcome;
  DoItAll(false, false, nullptr, UnmeasuredDrive::kFileZero, &outcome);
  return outcome;
}

void TKelvraService::ServiceExecute(ServiceThread& thread) {
  tLogRec rec;
  Env* env = GetEnv();
  try {
    ReportToJournal("Kelvra " + GlobalSettings.Version + " starts; program directory " +
                    GlobalSettings.AppDir);
    Log(rec, 71001, "ServiceExecute. version=" + GlobalSettings.Version);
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
      if (env->UnixTimeMs() > next_check_ms) {
        // Added to the previous due time, not to now, so the phase is kept.
        next_check_ms += kFiveMinutesMs;
        PassOutcome outcome;
        {
          // The line announcing the next check belongs to the pass: its
          // datagram leaves through the pass's socket and look-up.
          const SyslogBatch pass_datagrams;
          outcome = RunCheckPass();
          Log(rec, 71003,
              "ServiceExecute. Next check=" + DateTimeText(env->LocalTimeOf(next_check_ms)));
        }
        thread.ReportStatus(ServiceStatusText(outcome, env->LocalTimeOf(next_check_ms)));
      }
    }
    std::string file_name;
    LogEntry(rec, file_name);
    ReportToJournal("Kelvra stopped");
  } catch (const std::exception& e) {
    ended_by_error_ = true;
    failure_status_ = RefusalOf(e) != nullptr ? kExitDataError : kExitFailure;
    tLogRec error_rec;
    Log(error_rec, kServiceEndedByErrorCode, ErrorText(ClassNameOf(e), e.what()));
    ReportToJournal(EndingLine(e, failure_status_), kJournalError);
  } catch (...) {
    ended_by_error_ = true;
    failure_status_ = kExitFailure;
    tLogRec error_rec;
    Log(error_rec, kServiceEndedByErrorCode, ErrorText("Exception", "unknown error"));
    ReportToJournal(
        "Kelvra ends: unknown error (exit status " + std::to_string(kExitFailure) + ")",
        kJournalError);
  }
}

void TKelvraService::ServiceStop(bool& stopped) {
  tLogRec rec;
  Log(rec, 71004, "ServiceStop. version=" + GlobalSettings.Version);
  stopped = true;
}

bool TKelvraService::ServiceReload() {
  std::string why;
  // A drive on the command line stands in for the file's at every pass, so
  // a file without one is sound for such a service.
  const bool applied = ReloadSettings(GetEnv()->ParamStr(1), &why);
  const int32_t code = applied ? kCodeSettingsReloaded : kCodeSettingsNotReloaded;
  const std::string text =
      applied ? std::string("ServiceReload. Settings read again from ") + kSettingsFileName +
                    ", version=" + GlobalSettings.Version
              : std::string("[Function=MainSrv.ServiceReload][File=") + kSettingsFileName +
                    "][Error=" + why + "][Note=The settings in use stay]";
  LogEvent(code, text);
  // The administrator who asked for the reload looks in the journal: the
  // outcome goes there even when the level (the new one, once applied)
  // keeps it out of the log, which would otherwise put it there itself.
  if (SeverityDigit(code) > GlobalSettings.Log.Level)
    MirrorEventToJournal(SeverityDigit(code), CodeText(code) + ": " + ReplaceChar(text, '"', '\''));
  return applied;
}

void TKelvraService::ServiceShutdown() {
  tLogRec rec;
  Log(rec, 71005, "ServiceShutdown. version=" + GlobalSettings.Version);
}

}  // namespace kelvra
