/*
 * Keeps the service's key under the local machine's Services key. SetServiceRegistry updates the
 * display name and description of an existing key, while RegisterServiceKey creates the key with
 * its start values and RemoveServiceKey deletes it. The latter two name the key after SelfName, or
 * kServiceName when that is empty, and return their reasons through error. SetServiceRegistry
 * instead logs a failure as event 30000 together with an exception report, after marking in a
 * marker file how far it got.
 */
#include "service/service_registry.h"

#include <exception>

#include "common/errors.h"
#include "identity/global_settings.h"
#include "identity/service_names.h"
#include "registry/registry.h"
#include "report/event_log.h"
#include "report/exception_report.h"
#include "text/text_helpers.h"

namespace kelvra {
namespace {

constexpr char kServicesKey[] = "\\System\\CurrentControlSet\\Services\\";
constexpr char kMarkerFile[] = "debug.txt";

// Every CR LF pair becomes one blank; a lone CR or LF stays.
std::string JoinCrLfLines(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // For example, "a\r\nb" becomes "a b", which keeps a multi-line message inside its bracketed
    // log field on one line.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      out += ' ';
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string ServiceKeyPath() {
  const std::string& name = GlobalSettings.SelfName;
  return kServicesKey + (name.empty() ? std::string(kServiceName) : name);
}

// The exception report is saved first because the log entry quotes the file name that
// SaveExceptionRecAsXML hands back in file_name.
void ReportFailure(tLog& event_log, const char* class_name, const std::string& message,
                   int32_t trace) {
  tExceptionRec report;
  report.Function = "tessix.SetServiceRegistry";
  report.ClassName = class_name;
  report.Message = message;
  report.Trace = trace;
  report.FileName = GlobalSettings.ExceptionFile;
  report.Beep = true;
  std::string file_name;
  SaveExceptionRecAsXML(event_log, report, file_name);
  report.FileName = file_name;

  tLogRec log;
  log.Code = 30000;
  log.Trace = trace;
  log.Message = "[Function=tessix.SetServiceRegistry][Version=" + GlobalSettings.Version + "]" +
                "[Classname=" + report.ClassName + "]" +
                "[Message=" + JoinCrLfLines(report.Message) + "]" +
                "[Trace=" + std::to_string(trace) + "]" + "[Filename=" + report.FileName + "]" +
                "[CoInitializeCount=" + std::to_string(GlobalSettings.CoInitializeCount) + "]" +
                "[Notes=" + report.Notes + "]";
  std::string log_file;
  LogEntry(event_log, log, log_file);
}

}  // namespace

bool SetServiceRegistry(tLog& log, const std::string& description) {
  // trace records how far the routine got: it reaches 1000 only after the values are written, so
  // any caught failure reports 100.
  int32_t trace = 100;
  bool result = false;
  try {
    try {
      // The key's path (or "OK" once it opened) shows in "debug.txt" how far
      // the routine got.
      const std::string key_path = kServicesKey + GlobalSettings.SelfName;
      WriteTextFile(key_path, kMarkerFile, false);
      Registry registry(kKeyRead | kKeyWrite);
      registry.SetRootKey(RootKey::kLocalMachine);
      // Without a name the path would be the parent of every service's key.
      if (!GlobalSettings.SelfName.empty() && registry.OpenKey(key_path, false)) {
        WriteTextFile("OK", kMarkerFile, false);
        // An empty display name leaves the recorded one untouched.
        if (!GlobalSettings.DisplayName.empty())
          registry.WriteString("DisplayName", GlobalSettings.DisplayName);
        // An empty description is composed as "<company> v<version> started at <start time>".
        registry.WriteString("Description", !description.empty()
                                                ? description
                                                : GlobalSettings.Company + " v" +
                                                      GlobalSettings.Version + " started at " +
                                                      DateTimeText(GlobalSettings.StartTime));
        trace = 1000;
        result = true;
      }
    } catch (const std::exception& e) {
      ReportFailure(log, ClassNameOf(e), e.what(), trace);
    } catch (...) {
      ReportFailure(log, "Exception", "", trace);
    }
  } catch (...) {
    // The report and the log absorb their own failures; this only guards
    // against running out of memory while composing them.
  }
  return result;
}

bool RegisterServiceKey(const std::string& executable_path, std::string* error) {
  const std::string key_path = ServiceKeyPath();
  try {
    Registry registry(kKeyAllAccess);
    registry.SetRootKey(RootKey::kLocalMachine);
    // The true argument lets the key be created when it is missing; a refusal becomes an exception
    // so that a single catch fills error.
    if (!registry.OpenKey(key_path, true))
      throw ERegistryException("Failed to create key " + key_path);
    registry.WriteString("DisplayName", kServiceDisplayName);
    registry.WriteString("ImagePath", executable_path);
    registry.WriteInteger("Start", 2);  // automatic start
    registry.WriteInteger("Type", 16);  // a service in a process of its own
    registry.WriteInteger("ErrorControl", 1);
    // The service runs under the local system account.
    registry.WriteString("ObjectName", "LocalSystem");
    return true;
  } catch (const std::exception& e) {
    // error may be null; the reason is then dropped, and only the false result tells of the
    // failure.
    if (error != nullptr) *error = e.what();
  } catch (...) {
    if (error != nullptr) *error = "Failed to register " + key_path;
  }
  return false;
}

bool RemoveServiceKey(std::string* error) {
  const std::string key_path = ServiceKeyPath();
  try {
    Registry registry(kKeyAllAccess);
    registry.SetRootKey(RootKey::kLocalMachine);
    // A missing key is reported as a failure with its own reason, so uninstalling twice does not
    // pass silently.
    if (!registry.KeyExists(key_path)) {
      if (error != nullptr) *error = "The key " + key_path + " does not exist";
      return false;
    }
    if (registry.DeleteKey(key_path)) return true;
    if (error != nullptr) *error = "Failed to delete key " + key_path;
  } catch (const std::exception& e) {
    if (error != nullptr) *error = e.what();
  } catch (...) {
    if (error != nullptr) *error = "Failed to delete key " + key_path;
  }
  return false;
}

}  // namespace kelvra
