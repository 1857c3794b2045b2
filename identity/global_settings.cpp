/*
 * Defines the single process-wide identity record, fills it from the environment layer, and gives
 * one event log its start values. The test reset clears the same fields that InitGlobalSettings
 * sets.
 */
#include "identity/global_settings.h"

#include "identity/app_paths.h"
#include "identity/host_facts.h"
#include "identity/service_names.h"
#include "identity/version_text.h"
#include "os/env.h"

namespace kelvra {

tGlobalSettings GlobalSettings;

// Clearing exactly the fields InitGlobalSettings sets lets a test call it again from the
// process-start state.
void ResetGlobalSettingsForTesting() {
  GlobalSettings.SelfName.clear();
  GlobalSettings.DisplayName.clear();
  GlobalSettings.Company.clear();
  GlobalSettings.Version.clear();
  GlobalSettings.HostName.clear();
  GlobalSettings.DebuggerAttached = false;
  GlobalSettings.ExceptionFile.clear();
  GlobalSettings.StartTime = 0;
  GlobalSettings.CoInitializeCount = 0;
  GlobalSettings.AppDir.clear();
}

void InitLog(tLog& log, const std::string& dir) {
  log.Dir = dir;
  log.LastDay = DayNumber(GetEnv()->Now());
  log.BaseName = "WOLTRAX";
  log.AppName = log.BaseName;
  log.Busy = false;
  log.ErrorCount = 0;
  log.SyslogHost.clear();
  log.Level = 0;
  // The struct's default is 0; InitLog gives every log seven days of files.
  log.DaysOfFilesRetained = 7;
  log.UnresolvedHost.clear();
  log.UnresolvedDay = 0;
  log.JournalTag.clear();
}

void InitGlobalSettings() {
  Env* env = GetEnv();
  GlobalSettings.SelfName = kServiceName;
  GlobalSettings.DisplayName = "Disk space monitor";
  GlobalSettings.Company = "Quorvane";
  // An empty name asks for the running executable's version; the result is empty text when there
  // is no readable stamp.
  GlobalSettings.Version = GetFileVersionText("");
  GlobalSettings.HostName = GetComputerNameText();
  GlobalSettings.DebuggerAttached = DebuggerAttached();
  GlobalSettings.StartTime = env->Now();
  GlobalSettings.ExceptionFile = "EXCEPTION-WOLTRAX-{timestamp}.XML";
  // The counter returns to 0 on every call, not only on the first.
  GlobalSettings.CoInitializeCount = 0;
  GlobalSettings.AppDir = GetAppDir();
}

}  // namespace kelvra
