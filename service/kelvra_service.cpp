#include "service/kelvra_service.h"

#include "common/errors.h"
#include "monitor/check_pass.h"
#include "monitor/settings.h"
#include "os/env.h"
#include "support/event_codes.h"
#include "support/event_log.h"
#include "support/global_settings.h"
#include "support/service_names.h"
#include "support/service_registry.h"
#include "support/syslog_sender.h"
#include "support/text_helpers.h"

namespace kelvra {
namespace {

constexpr double kOneSecond = 1.0 / 86400.0;
constexpr double kFiveMinutes = 1.0 / 288.0;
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

}  // namespace

TKelvraService::TKelvraService() {
  try {
    ServiceCreate();
  } catch (const std::exception& e) {
    create_error_ = std::string(ClassNameOf(e)) + ": " + e.what();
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
  bool loaded = false;
  try {
    loaded = LoadSettings();
  } catch (const EInOutError&) {
    settings_unavailable_ = true;
    throw;
  }
  if (!loaded) {
    settings_unavailable_ = true;
    ReportModuleCreateError(kServiceDisplayName, std::string("The settings file ") +
                                                     GlobalSettings.AppDir + kSettingsFileName +
                                                     " can neither be read nor created");
  }
  SetServiceRegistry("");
  tLogRec rec;
  Log(rec, 71000, "ServiceCreate. version=" + GlobalSettings.Version);
}

void TKelvraService::RunCheckPass() {
  if (check_pass_) {
    check_pass_();
  } else {
    DoItAll(false, false);
  }
}

void TKelvraService::ServiceExecute(ServiceThread& thread) {
  tLogRec rec;
  Env* env = GetEnv();
  try {
    Log(rec, 71001, "ServiceExecute. version=" + GlobalSettings.Version);
    // One second in the past, so the first pass runs on the first turn.
    TDateTime next_check = env->Now() - kOneSecond;
    bool first_turn = true;
    while (!thread.Terminated()) {
      // The first turn comes half a second after the start whatever is
      // waiting; later turns come when the next check is due or a request
      // arrives, so the thread sleeps between passes.
      if (first_turn) {
        env->SleepMs(kFirstTurnMs);
        first_turn = false;
      } else {
        thread.WaitForRequestOrDue(next_check);
      }
      thread.ProcessRequests();
      if (env->Now() > next_check) {
        // Added to the previous due time, not to now, so the phase is kept.
        next_check += kFiveMinutes;
        std::string next_text;
        {
          // The line announcing the next check belongs to the pass: its
          // datagram leaves through the pass's socket and look-up.
          const SyslogBatch pass_datagrams;
          RunCheckPass();
          next_text = DateTimeText(next_check);
          Log(rec, 71003, "ServiceExecute. Next check=" + next_text);
        }
        thread.ReportStatus("Last check at " + DateTimeText(env->Now()) + "; next check at " +
                            next_text);
      }
    }
    std::string file_name;
    LogEntry(rec, file_name);
  } catch (const std::exception& e) {
    ended_by_error_ = true;
    tLogRec error_rec;
    Log(error_rec, kServiceEndedByErrorCode, ErrorText(ClassNameOf(e), e.what()));
  } catch (...) {
    ended_by_error_ = true;
    tLogRec error_rec;
    Log(error_rec, kServiceEndedByErrorCode, ErrorText("Exception", "unknown error"));
  }
}

void TKelvraService::ServiceStop(bool& stopped) {
  tLogRec rec;
  Log(rec, 71004, "ServiceStop. version=" + GlobalSettings.Version);
  stopped = true;
}

void TKelvraService::ServiceReload() {
  std::string why;
  if (ReloadSettings(&why)) {
    LogEvent(kCodeSettingsReloaded, std::string("ServiceReload. Settings read again from ") +
                                        kSettingsFileName + ", version=" + GlobalSettings.Version);
  } else {
    LogEvent(kCodeSettingsNotReloaded, std::string("[Function=MainSrv.ServiceReload][File=") +
                                           kSettingsFileName + "][Error=" + why +
                                           "][Note=The settings in use stay]");
  }
}

void TKelvraService::ServiceShutdown() {
  tLogRec rec;
  Log(rec, 71005, "ServiceShutdown. version=" + GlobalSettings.Version);
}

}  // namespace kelvra
