#include "identity/global_settings.h"

#include "identity/app_paths.h"
#include "identity/host_facts.h"
#include "identity/service_names.h"
#include "identity/version_text.h"
#include "os/env.h"

namespace kelvra {

tGlobalSettings GlobalSettings;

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
  tLog& log = GlobalSettings.Log;
  log.AppName.clear();
  log.BaseName.clear();
  log.Busy = false;
  log.ErrorCount = 0;
  log.SyslogHost.clear();
  log.Level = 0;
  log.DaysOfFilesRetained = 0;
  log.LastDay = 0;
}

void InitGlobalSettings() {
  Env* env = GetEnv();
  GlobalSettings.Log.LastDay = DayNumber(env->Now());
  GlobalSettings.SelfName = kServiceName;
  GlobalSettings.DisplayName = "Disk space monitor";
  GlobalSettings.Company = "Quorvane";
  GlobalSettings.Version = GetFileVersionText("");
  GlobalSettings.HostName = GetComputerNameText();
  GlobalSettings.DebuggerAttached = DebuggerAttached();
  GlobalSettings.StartTime = env->Now();
  GlobalSettings.ExceptionFile = "EXCEPTION-WOLTRAX-{timestamp}.XML";
  GlobalSettings.CoInitializeCount = 0;
  GlobalSettings.Log.BaseName = "WOLTRAX";
  GlobalSettings.Log.AppName = GlobalSettings.Log.BaseName;
  GlobalSettings.Log.Busy = false;
  GlobalSettings.Log.ErrorCount = 0;
  GlobalSettings.Log.SyslogHost.clear();
  GlobalSettings.Log.Level = 0;
  GlobalSettings.Log.DaysOfFilesRetained = 7;
  GlobalSettings.AppDir = GetAppDir();
}

}  // namespace kelvra
