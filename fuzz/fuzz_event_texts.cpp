// Texts quoted from files, whatever the files hold: the settings file, the
// day ring and the daily averages are loaded and a check pass runs on them,
// and no line of the CSV log and no datagram carries a control character;
// an error that ends the pass has a short clean message.
//
// Input: the settings file, then after a byte 0xFF the day-ring file, then
// after another 0xFF the daily-average file.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "history/history_store.h"
#include "identity/global_settings.h"
#include "pass/check_pass.h"
#include "pass/watched_drive.h"
#include "settings/settings.h"

namespace kelvra {
namespace {

using fuzzing::Check;
using fuzzing::IsShortCleanMessage;

// Every byte a log line may hold; its CR LF end aside.
bool IsCleanText(std::string_view text) { return IsShortCleanMessage(text, SIZE_MAX); }

// Each line of a CSV log: a whole line as the log writes it, without a
// control character. A message that held a CR LF would split its line and
// leave a piece that does not begin like a line.
void CheckCsvLog(const std::string& name, const std::string& text) {
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find("\r\n", start);
    Check(end != std::string::npos, name + ": last line without CR LF");
    const std::string_view line(text.data() + start, end - start);
    Check(IsCleanText(line), name + ": control character in " + std::string(line));
    Check(line.size() > 40 && line[2] == ':' && line[5] == ':' && line.substr(8, 3) == ",\"[" &&
              line.back() == '"',
          name + ": not a whole log line: " + std::string(line));
    start = end + 2;
  }
}

bool EndsWith(const std::string& text, const char* tail) {
  const std::string_view t(tail);
  return text.size() >= t.size() && text.compare(text.size() - t.size(), t.size(), t) == 0;
}

}  // namespace
}  // namespace kelvra

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kelvra;
  using namespace kelvra::fuzzing;
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t first = input.find('\xff');
  const size_t second = first == std::string::npos ? first : input.find('\xff', first + 1);
  const std::string settings = input.substr(0, first);
  const std::string ring =
      first == std::string::npos ? std::string() : input.substr(first + 1, second - first - 1);
  const std::string averages =
      second == std::string::npos ? std::string() : input.substr(second + 1);

  MemoryEnv& env = Memory();
  env.files.clear();
  env.datagrams.clear();
  ResetGlobalSettingsForTesting();
  // A drive of its own for every input: nothing read for one input is left
  // for the next. Its log starts empty, as a test's does, but writes every
  // event unless the file says otherwise.
  WatchedDrive drive("", "", false);
  tLog& log = drive.Log;
  log.AppName = "WOLTRAX";
  log.BaseName = "WOLTRAX";
  log.Level = 9;
  log.DaysOfFilesRetained = 0;
  log.LastDay = 0;
  GlobalSettings.HostName = "SRV1";
  env.files[SettingsFileOf(drive.Place)] = settings;
  bool loaded = false;
  try {
    loaded = LoadSettings(drive.Place, drive.Settings, log);
  } catch (const std::exception& e) {
    Check(IsShortCleanMessage(e.what(), 256), std::string("settings error: ") + e.what());
  }
  const tSettings& read = drive.Settings;
  if (loaded && !read.Drive.empty()) {
    const std::string& letter = read.Drive;
    env.files[drive.PathOf(read.LogFile.empty() ? letter + ".log" : read.LogFile)] = ring;
    env.files[drive.PathOf(letter + ".avg")] = averages;
    try {
      DoItAll(drive, false, false);
    } catch (const std::exception& e) {
      Check(IsShortCleanMessage(e.what(), 256), std::string("pass error: ") + e.what());
    }
  }
  // The settings may give a history file or the chart a name that ends in
  // .CSV too; only the logs hold log lines.
  const std::string not_logs[] = {drive.PathOf(read.LogFile), drive.PathOf(read.AvgFile),
                                  drive.PathOf(read.JpgFile), drive.PathOf(read.MetricsFile),
                                  drive.PathOf(kScratchFileName)};
  for (const auto& [name, text] : env.files) {
    if (!EndsWith(name, ".CSV")) continue;
    if (std::find(std::begin(not_logs), std::end(not_logs), name) != std::end(not_logs)) continue;
    CheckCsvLog(name, text);
  }
  for (const std::string& payload : env.datagrams)
    Check(IsCleanText(payload), "control character in the datagram " + payload);
  return 0;
}
