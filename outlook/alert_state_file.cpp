/*
 * Turns the alerts' lasting state into four key-value lines and back. AlertStateText builds the
 * text, writing each alert's line through AppendAlertLine. ParseAlertState takes the text apart
 * with ForEachKeyValueLine and ParseAlertLine. It accepts the text only when each of the four keys
 * appears exactly once and the text is whole. ReadAlertStateFile wraps this with the history
 * files' reader; WriteAlertStateFile wraps it with the Env's whole-file replace.
 */
#include "outlook/alert_state_file.h"

#include <string_view>

#include "history/history_files.h"
#include "os/env.h"
#include "report/refused_write.h"
#include "text/key_value_lines.h"
#include "text/text_helpers.h"

namespace kelvra {
namespace {

// This is the 16 KiB limit the reader applies to the file.
constexpr size_t kMaxAlertStateFileBytes = 16 * 1024;
// A text longer than this is no line the service logged.
constexpr size_t kMaxAlertTextBytes = 2048;

// Writes the key, then "holds,logged-at,text" and CR LF. For example, Holds true, LoggedAt 45000
// and text "x" under "Fill:" give "Fill:1,45000,x".
void AppendAlertLine(std::string* out, const char* key, const AlertMemory& alert) {
  *out += key;
  *out += alert.Holds ? "1," : "0,";
  AppendDecimal(out, alert.LoggedAt);
  *out += ',';
  std::string text = CleanText(alert.Text);
  // The text is cut after cleaning, so a written line never exceeds what ParseAlertLine accepts.
  // Without the cut, one long text would make the whole file unreadable at the next start.
  if (text.size() > kMaxAlertTextBytes) text.resize(kMaxAlertTextBytes);
  *out += text;
  *out += "\r\n";
}

bool ParseAlertLine(std::string_view value, AlertMemory* alert) {
  // Only the first two commas split the fields, so the text itself may hold commas.
  const size_t first = value.find(',');
  if (first == std::string_view::npos) return false;
  const size_t second = value.find(',', first + 1);
  if (second == std::string_view::npos) return false;
  const std::string_view holds = value.substr(0, first);
  if (holds != "0" && holds != "1") return false;
  const std::string_view logged_at = value.substr(first + 1, second - first - 1);
  // Only digits and '-' pass, so a field with spaces or '+' fails here whatever TryStrToInt64
  // would accept. An empty field is no number.
  if (logged_at.empty() || logged_at.find_first_not_of("-0123456789") != std::string_view::npos)
    return false;
  // Parsing into a local leaves *alert unchanged when any field fails.
  AlertMemory parsed;
  if (!TryStrToInt64(logged_at, &parsed.LoggedAt)) return false;
  parsed.Holds = holds == "1";
  const std::string_view text = value.substr(second + 1);
  if (text.size() > kMaxAlertTextBytes) return false;
  parsed.Text = CleanText(text);
  *alert = parsed;
  return true;
}

}  // namespace

const char kAlertStateFileName[] = "kelvra.alerts";

std::string AlertStateText(const AlertStateRecord& record) {
  std::string out = "Drive:" + CleanText(record.Drive) + "\r\n";
  AppendAlertLine(&out, "Usage:", record.Usage);
  AppendAlertLine(&out, "Fill:", record.Fill);
  AppendAlertLine(&out, "Hourly:", record.Hourly);
  return out;
}

bool ParseAlertState(const std::string& text, AlertStateRecord* record) {
  AlertStateRecord parsed;
  bool drive = false, usage = false, fill = false, hourly = false;
  // Every line ends with its line end: a file cut short is no state.
  const bool whole = ForEachKeyValueLine(text, [&](std::string_view key, std::string_view value) {
    bool* seen = nullptr;
    AlertMemory* alert = nullptr;
    if (key == "Drive") {
      // The drive must be a single capital letter, such as "C".
      if (value.size() != 1 || value[0] < 'A' || value[0] > 'Z') return false;
      parsed.Drive = std::string(value);
      seen = &drive;
    } else if (key == "Usage") {
      alert = &parsed.Usage;
      seen = &usage;
    } else if (key == "Fill") {
      alert = &parsed.Fill;
      seen = &fill;
    } else if (key == "Hourly") {
      alert = &parsed.Hourly;
      seen = &hourly;
    } else {
      return false;
    }
    if (*seen) return false;  // a line twice: not a file this service wrote
    *seen = true;
    // The Drive line carries no alert, so it passes once its letter is checked.
    return alert == nullptr || ParseAlertLine(value, alert);
  });
  // Each of the four keys must have appeared. A text without one of the lines still gives no
  // state.
  if (!whole || !drive || !usage || !fill || !hourly) return false;
  *record = parsed;
  return true;
}

bool ReadAlertStateFile(const std::string& file_name, const std::string& drive,
                        AlertStateRecord* record) {
  std::string contents;
  try {
    contents = history_files::ReadHistoryFile(file_name, kMaxAlertStateFileBytes);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (...) {
    // Refused or unreadable: no alert holds, and the service goes on.
    return false;
  }
  AlertStateRecord parsed;
  // A file written for another drive is ignored, as if none stood there.
  if (contents.empty() || !ParseAlertState(contents, &parsed) || parsed.Drive != drive)
    return false;
  *record = parsed;
  return true;
}

bool WriteAlertStateFile(tLog& log, const std::string& file_name, const AlertStateRecord& record) {
  const std::string text = AlertStateText(record);
  if (GetEnv()->ReplaceFile(file_name, text)) {
    NoteFileWritten(file_name);
    return true;
  }
  ReportRefusedWrite(log, "DiskSpaceLib.WriteAlertState", file_name);
  return false;
}

}  // namespace kelvra
