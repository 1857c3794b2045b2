/*
 * Writes and reads the small key-value summary of a drive's pass, which the overview page reads.
 * SummaryOfPass builds a PageSummary from the settings and the PassOutcome, PageSummaryText
 * serialises it into CR LF lines, and WritePageSummary publishes that text. ReadPageSummaryFile
 * checks where the file is and how big it is, then hands the text to ParsePageSummary. The parser
 * accepts the writer's layout and limits and nothing else, so the writer's caps on forecasts,
 * alerts and text length match the checks the parser makes.
 */
#include "publish/page_summary.h"

#include <cerrno>
#include <string_view>

#include "os/env.h"
#include "publish/published_file.h"
#include "publish/status_page.h"
#include "report/event_codes.h"
#include "report/refused_write.h"
#include "settings/settings.h"
#include "text/key_value_lines.h"
#include "text/text_helpers.h"

namespace kelvra {

const char kPageSummaryFileName[] = "kelvra.status";

namespace {

// The file cap bounds what is read; the text, forecast and alert caps are shared by the writer and
// the parser.
constexpr size_t kMaxSummaryFileBytes = 16 * 1024;
constexpr size_t kMaxSummaryTextBytes = 2048;
constexpr size_t kMaxForecasts = 2;
constexpr size_t kMaxAlerts = 3;

// Read by the service that writes the overview, and by anyone who looks.

std::string LineText(std::string_view text) {
  std::string clean = CleanText(text);
  // CleanText runs first, so no line end can reach the file, and then the value is cut to 2048
  // bytes.
  if (clean.size() > kMaxSummaryTextBytes) clean.resize(kMaxSummaryTextBytes);
  return clean;
}

void AppendLine(std::string* out, const char* key, std::string_view value) {
  *out += key;
  *out += ':';
  *out += LineText(value);
  *out += "\r\n";
}

void AppendFigure(std::string* out, const char* key, bool measured, int64_t value) {
  *out += key;
  *out += ':';
  if (measured) {
    AppendDecimal(out, value);
  } else {
    *out += '-';
  }
  *out += "\r\n";
}

bool ParseNumber(std::string_view text, int64_t* value) {
  // Only digits and a minus sign pass, so values such as " 5", "+5" or "5e3" are rejected before
  // the conversion.
  if (text.empty() || text.find_first_not_of("-0123456789") != std::string_view::npos) return false;
  return TryStrToInt64(text, value);
}

bool IsAlertName(std::string_view name) {
  return name == "usage" || name == "fill" || name == "hourly";
}

}  // namespace

// Compares every field, Measured and both vectors included, so two summaries are equal only when
// they would produce identical text.
bool PageSummary::operator==(const PageSummary& other) const {
  return Drive == other.Drive && Title == other.Title && MountPoint == other.MountPoint &&
         CheckedUnixMs == other.CheckedUnixMs && CheckedText == other.CheckedText &&
         Measured == other.Measured && Used == other.Used && Size == other.Size &&
         Free == other.Free && Percent == other.Percent && PageName == other.PageName &&
         Forecasts == other.Forecasts && Alerts == other.Alerts;
}

PageSummary SummaryOfPass(const tSettings& settings, const PassOutcome& outcome) {
  const PassFigures& pass = outcome.Figures;
  PageSummary summary;
  summary.Drive = pass.Drive;
  summary.Title = settings.Title;
  summary.MountPoint = pass.MountPoint;
  // Seconds become milliseconds: 1000 seconds gives 1000000.
  summary.CheckedUnixMs = pass.MeasuredUnixSeconds * 1000;
  summary.CheckedText = DateTimeText(pass.Measured);
  // Measured as the page has it: both readings of the pass stand.
  summary.Measured = pass.Total >= 0 && pass.Free >= 0;
  // When the drive was not measured, the four figures stay 0, and the text writes "-" for them.
  if (summary.Measured) {
    summary.Used = pass.Used;
    summary.Size = pass.Total;
    summary.Free = pass.Free;
    summary.Percent = pass.Percent;
  }
  summary.PageName = settings.PageFile.empty() ? kStatusPageFileName : settings.PageFile;
  summary.Forecasts = ForecastLines(settings, outcome);
  const PassOutlook& outlook = outcome.Outlook;
  // The alerts are listed in a fixed order (usage, fill, hourly), and only those switched on and
  // holding are kept with their text.
  const struct {
    const AlertOutlook& alert;
    const char* name;
  } alerts[] = {
      {outlook.Usage, "usage"}, {outlook.FillAlert, "fill"}, {outlook.HourlyAlert, "hourly"}};
  for (const auto& a : alerts)
    if (a.alert.On && a.alert.Holds) summary.Alerts.push_back(SummaryAlert{a.name, a.alert.Text});
  return summary;
}

std::string PageSummaryText(const PageSummary& summary) {
  std::string out;
  AppendLine(&out, "Drive", summary.Drive);
  AppendLine(&out, "Title", summary.Title);
  AppendLine(&out, "Mount", summary.MountPoint);
  // Checked always carries a number, unlike the four figures, which may be "-".
  AppendFigure(&out, "Checked", true, summary.CheckedUnixMs);
  AppendLine(&out, "CheckedText", summary.CheckedText);
  AppendFigure(&out, "Used", summary.Measured, summary.Used);
  AppendFigure(&out, "Size", summary.Measured, summary.Size);
  AppendFigure(&out, "Free", summary.Measured, summary.Free);
  AppendFigure(&out, "Percent", summary.Measured, summary.Percent);
  AppendLine(&out, "Page", summary.PageName);
  // The same caps the parser enforces, so a summary with too many forecasts or alerts still yields
  // text it accepts.
  for (size_t i = 0; i < summary.Forecasts.size() && i < kMaxForecasts; ++i)
    AppendLine(&out, "Forecast", summary.Forecasts[i]);
  for (size_t i = 0; i < summary.Alerts.size() && i < kMaxAlerts; ++i)
    AppendLine(&out, "Alert", summary.Alerts[i].Name + "," + summary.Alerts[i].Text);
  return out;
}

bool ParsePageSummary(const std::string& text, PageSummary* summary) {
  static const char* const kSingle[] = {"Drive", "Title", "Mount", "Checked", "CheckedText",
                                        "Used",  "Size",  "Free",  "Percent", "Page"};
  constexpr size_t kSingleCount = sizeof kSingle / sizeof kSingle[0];
  // One flag for each of the ten single keys, in kSingle order, to catch lines that repeat or are
  // missing.
  bool seen[kSingleCount] = {};
  PageSummary parsed;
  int measured_figures = 0;
  // Every line ends with its line end: a file cut short is no summary.
  const bool whole = ForEachKeyValueLine(text, [&](std::string_view key, std::string_view value) {
    // The 8 bytes of slack above the text cap leave room for an alert's name and comma, while
    // still rejecting any line the writer could not have produced.
    if (value.size() > kMaxSummaryTextBytes + 8) return false;
    if (key == "Forecast") {
      // A third forecast or a fourth alert makes the whole text invalid rather than being dropped.
      if (parsed.Forecasts.size() == kMaxForecasts) return false;
      parsed.Forecasts.push_back(LineText(value));
      return true;
    }
    if (key == "Alert") {
      const size_t comma = value.find(',');
      if (comma == std::string_view::npos || !IsAlertName(value.substr(0, comma)) ||
          parsed.Alerts.size() == kMaxAlerts)
        return false;
      parsed.Alerts.push_back(
          SummaryAlert{std::string(value.substr(0, comma)), LineText(value.substr(comma + 1))});
      return true;
    }
    size_t index = 0;
    while (index < kSingleCount && key != kSingle[index]) ++index;
    // Any key outside the ten single keys and the two list keys fails the parse, as does any
    // single key seen twice.
    if (index == kSingleCount || seen[index]) return false;  // unknown, or a line twice
    seen[index] = true;
    if (key == "Drive") {
      if (value.size() != 1 || value[0] < 'A' || value[0] > 'Z') return false;
      parsed.Drive = std::string(value);
    } else if (key == "Title") {
      parsed.Title = LineText(value);
    } else if (key == "Mount") {
      parsed.MountPoint = LineText(value);
    } else if (key == "Checked") {
      if (!ParseNumber(value, &parsed.CheckedUnixMs)) return false;
    } else if (key == "CheckedText") {
      parsed.CheckedText = LineText(value);
    } else if (key == "Page") {
      if (value.empty()) return false;
      parsed.PageName = LineText(value);
    } else {
      // Only Used, Size, Free and Percent reach this branch, so anything else here is Percent.
      int64_t* figure = key == "Used"   ? &parsed.Used
                        : key == "Size" ? &parsed.Size
                        : key == "Free" ? &parsed.Free
                                        : &parsed.Percent;
      // "-" means not measured; every number that parses counts toward the four that must all be
      // present.
      if (value != "-") {
        if (!ParseNumber(value, figure)) return false;
        ++measured_figures;
      }
    }
    return true;
  });
  // Nothing is written to *summary before every check has passed; for example, "Used:5" with
  // "Size:-" gives one figure out of four and is refused.
  if (!whole) return false;
  for (const bool s : seen)
    if (!s) return false;
  // All four figures, or none: a drive not measured.
  if (measured_figures != 0 && measured_figures != 4) return false;
  parsed.Measured = measured_figures == 4;
  *summary = parsed;
  return true;
}

SummaryRead ReadPageSummaryFile(const std::string& file_name, PageSummary* summary,
                                std::string* why) {
  why->clear();
  // The summaries lie in the program directory or below it.
  if (file_name.empty() || file_name[0] == '/') {
    *why = "it lies outside the program directory";
    return SummaryRead::kRefused;
  }
  std::string contents;
  // errno is cleared first, so ENOENT after a failed read reliably means nothing is there, as
  // opposed to a file that was refused.
  errno = 0;
  if (!GetEnv()->ReadOwnFileHead(file_name, kMaxSummaryFileBytes, &contents)) {
    const int error = errno;
    if (error == ENOENT) return SummaryRead::kMissing;
    *why = OwnFileFailureReason(file_name, error);
    return SummaryRead::kRefused;
  }
  // A head longer than 16 KiB is refused without being parsed.
  if (contents.size() > kMaxSummaryFileBytes) {
    *why = "it is larger than " + std::to_string(kMaxSummaryFileBytes) + " bytes";
    return SummaryRead::kRefused;
  }
  // The file is readable but its text is not in this layout, so the result is kBroken, not
  // kRefused.
  if (!ParsePageSummary(contents, summary)) {
    *why = "it is no summary this service wrote";
    return SummaryRead::kBroken;
  }
  return SummaryRead::kRead;
}

bool WritePageSummary(PublishedFile& file, tLog& log, const std::string& dir,
                      const tSettings& settings, const PageSummary& summary, int64_t today) {
  // An empty SummaryFile setting falls back to "kelvra.status" in dir.
  const std::string& name =
      settings.SummaryFile.empty() ? std::string(kPageSummaryFileName) : settings.SummaryFile;
  return file.Write(log, dir, name, PageSummaryText(summary), today);
}

}  // namespace kelvra
