#include "settings/instance_settings.h"

#include <algorithm>
#include <cstdint>

#include "text/text_helpers.h"

namespace kelvra {
namespace {

// The lowest SyslogTrap at which alerts (severity 3) are logged.
constexpr int32_t kAlertLevel = 3;

// True when a read of "Mount:" and mount gives mount back: the reader
// trims blanks and control characters around the value and refuses one
// that is not absolute or holds a control character.
bool IsWritableMount(const std::string& mount) {
  if (mount.empty() || mount.front() != '/' || mount.back() == ' ') return false;
  for (const char c : mount)
    if (static_cast<unsigned char>(c) < ' ' || c == '\x7F') return false;
  return true;
}

std::string YesNo(bool on) { return on ? "Yes" : "No"; }

}  // namespace

std::string InstanceSettingsText(char letter, const std::string& mount, const tSettings& own,
                                 const tLog& own_log) {
  const std::string drive = UpperAscii(std::string(1, letter));
  if (drive[0] < 'A' || drive[0] > 'Z' || !IsWritableMount(mount)) return {};
  const std::string lines[] = {
      "# Written for the file system mounted at " + mount,
      "RunAsDaemon:No",
      "RemoteComputer:",
      "Debug:No",
      "Drive:" + drive,
      "Title:" + CleanText(own.Title),
      "MIN:-1",
      "MAX:-1",
      std::string("LogFile:") + kDefaultDayRingFileName,
      "JPGFile:Kelvra.JPG",
      "Syslog:" + CleanText(own_log.SyslogHost),
      "SyslogTrap:" + std::to_string(std::max(own_log.Level, kAlertLevel)),
      "DaysOfFilesRetained:" + std::to_string(own_log.DaysOfFilesRetained),
      "Mount:" + mount,
      "MountRequired:Yes",
      "AlertPercent:" + std::to_string(own.AlertPercent),
      "ForecastDays:" + std::to_string(own.ForecastDays),
      "AlertDays:" + std::to_string(own.ForecastDays > 0 ? own.AlertDays : 0),
      "Metrics:" + YesNo(own.Metrics),
      "ForecastHours:" + std::to_string(own.ForecastHours),
      "AlertHours:" + std::to_string(own.ForecastHours > 0 ? own.AlertHours : 0),
      "StatusPage:" + YesNo(own.StatusPage),
      "AllFileSystems:No",
  };
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

}  // namespace kelvra
