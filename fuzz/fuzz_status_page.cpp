// The status page, whatever the title, host name, drive, chart name, ring,
// daily averages, figures and settings hold: a pass writes a page that
// parses as the page's own small HTML (a doctype, elements of a known set,
// every one closed or void, attributes in double quotes, text whose only
// markup is a character reference, no control character but the line
// end), and the data adds no markup: with every text of the data replaced
// by as many plain letters, the page has the same tags and attributes.
//
// Input, read by FuzzedDataProvider: the texts, the settings, the pass's
// figures and moment, then the day ring and the daily averages.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "history/history_store.h"
#include "identity/global_settings.h"
#include "outlook/fill_forecast.h"
#include "outlook/hourly_forecast.h"
#include "outlook/pass_outlook.h"
#include "outlook/usage_alerts.h"
#include "pass/check_pass.h"
#include "publish/metrics_file.h"
#include "publish/status_page.h"
#include "settings/settings.h"
#include "text/text_helpers.h"

namespace kelvra {
namespace {

using fuzzing::Check;

bool IsOneOf(std::string_view word, std::initializer_list<std::string_view> words) {
  for (const std::string_view w : words)
    if (word == w) return true;
  return false;
}

bool IsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

// The character references the page's escaping writes.
bool IsReference(std::string_view page, size_t at) {
  for (const std::string_view ref : {"&amp;", "&lt;", "&gt;", "&quot;", "&#39;"})
    if (page.compare(at, ref.size(), ref) == 0) return true;
  return false;
}

// Parses the page. Returns its tags, each with its attributes' names but
// without their values, or fails the run naming what broke.
std::string Skeleton(std::string_view page) {
  static constexpr std::string_view kDoctype = "<!DOCTYPE html>\n";
  Check(page.substr(0, kDoctype.size()) == kDoctype, "no doctype");
  std::string skeleton;
  std::vector<std::string> open;
  size_t i = kDoctype.size();
  while (i < page.size()) {
    const char c = page[i];
    const unsigned char u = static_cast<unsigned char>(c);
    Check(c == '\n' || (u >= 0x20 && u != 0x7F), "control character at " + std::to_string(i));
    if (c == '&') {
      Check(IsReference(page, i), "a bare '&' at " + std::to_string(i));
      ++i;
      continue;
    }
    Check(c != '>', "a bare '>' at " + std::to_string(i));
    if (c != '<') {
      ++i;
      continue;
    }
    ++i;
    const bool closing = i < page.size() && page[i] == '/';
    if (closing) ++i;
    const size_t name_start = i;
    while (i < page.size() && IsNameChar(page[i])) ++i;
    const std::string name(page.substr(name_start, i - name_start));
    Check(IsOneOf(name, {"html", "head",  "meta", "title", "style", "body", "h1",    "h2",
                         "p",    "table", "tr",   "th",    "td",    "img",  "ul",    "li",
                         "svg",  "rect",  "g",    "line",  "text",  "path", "circle"}),
          "an element the page does not have: '" + name + "'");
    skeleton += closing ? "</" : "<";
    skeleton += name;
    if (closing) {
      Check(i < page.size() && page[i] == '>', "a closing tag with more in it: " + name);
      Check(!open.empty() && open.back() == name, "</" + name + "> closes nothing open");
      open.pop_back();
      skeleton += ">\n";
      ++i;
      continue;
    }
    bool self_closed = false;
    while (true) {
      Check(i < page.size(), "the page ends inside <" + name + ">");
      if (page[i] == '>') break;
      if (page.compare(i, 2, "/>") == 0) {
        self_closed = true;
        ++i;
        break;
      }
      Check(page[i] == ' ', "no blank before an attribute of <" + name + ">");
      ++i;
      const size_t attribute_start = i;
      while (i < page.size() && IsNameChar(page[i])) ++i;
      const std::string attribute(page.substr(attribute_start, i - attribute_start));
      Check(!attribute.empty() && page.compare(i, 2, "=\"") == 0,
            "an attribute of <" + name + "> without a quoted value");
      i += 2;
      const size_t value_start = i;
      while (i < page.size() && page[i] != '"') {
        const unsigned char v = static_cast<unsigned char>(page[i]);
        Check(page[i] != '<' && page[i] != '>' && v >= 0x20 && v != 0x7F,
              "markup or a control character in the value of " + attribute);
        Check(page[i] != '&' || IsReference(page, i), "a bare '&' in the value of " + attribute);
        ++i;
      }
      Check(i < page.size(), "the value of " + attribute + " is not closed");
      if (attribute == "src") {
        for (const char v : page.substr(value_start, i - value_start))
          Check(IsNameChar(v) || v == '.' || v == '_' || v == '~' || v == '%',
                "the chart's address holds '" + std::string(1, v) + "'");
      }
      ++i;
      skeleton += ' ' + attribute;
    }
    ++i;  // '>'
    skeleton += self_closed ? "/>\n" : ">\n";
    if (self_closed || IsOneOf(name, {"meta", "img"})) continue;
    open.push_back(name);
    if (name == "style") {  // raw text up to its end tag
      const size_t end = page.find("</style>", i);
      Check(end != std::string_view::npos, "the style is not closed");
      Check(page.substr(i, end - i).find('<') == std::string_view::npos, "markup in the style");
      i = end;
    }
  }
  Check(open.empty(), "elements left open: " + std::to_string(open.size()));
  Check(skeleton.rfind("<html", 0) == 0, "the page is not one html element");
  return skeleton;
}

}  // namespace
}  // namespace kelvra

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kelvra;
  using namespace kelvra::fuzzing;
  FuzzedDataProvider in(data, size);
  MemoryEnv& env = Memory();
  env.files.clear();
  ResetSettingsForTesting();
  ResetGlobalSettingsForTesting();
  ResetHistoryForTesting();
  ResetUsageAlertForTesting();
  ResetFillForecastForTesting();
  ResetHourlyForecastForTesting();
  ResetStatusPageForTesting();
  GlobalSettings.Log.Level = 9;
  GlobalSettings.Log.AppName = "WOLTRAX";
  GlobalSettings.Log.BaseName = "WOLTRAX";

  const std::string title = in.ConsumeRandomLengthString(80);
  const std::string host = in.ConsumeRandomLengthString(80);
  const std::string drive = in.ConsumeRandomLengthString(8);
  const std::string chart = in.ConsumeRandomLengthString(80);
  gSettings.Title = title;
  GlobalSettings.HostName = host;
  gSettings.JpgFile = chart;
  gSettings.AlertPercent = in.ConsumeIntegralInRange<int32_t>(0, 100);
  gSettings.ForecastDays = in.ConsumeBool() ? in.ConsumeIntegralInRange<int32_t>(3, 288) : 0;
  gSettings.AlertDays =
      gSettings.ForecastDays > 0 ? in.ConsumeIntegralInRange<int32_t>(0, 3650) : 0;
  gSettings.ForecastHours = in.ConsumeIntegralInRange<int32_t>(0, 24);
  gSettings.AlertHours =
      gSettings.ForecastHours > 0 ? in.ConsumeIntegralInRange<int32_t>(0, 168) : 0;
  gSettings.Metrics = in.ConsumeBool();
  gSettings.StatusPage = true;

  PassFigures pass;
  pass.Drive = drive;
  pass.DriveNumber = 3;
  // Any moment the clock may show: 1 January 1900 to the end of 9999.
  const int64_t day = in.ConsumeIntegralInRange<int64_t>(2, 2958465);
  const int32_t ms_of_day = in.ConsumeIntegralInRange<int32_t>(0, 86399999);
  pass.Measured = static_cast<TDateTime>(day) + ms_of_day / 86400000.0;
  pass.MeasuredUnixSeconds = (day - 25569) * 86400 + ms_of_day / 1000;
  pass.CurrentSlot = in.ConsumeIntegralInRange<int32_t>(0, kDaySlotCount - 1);
  if (in.ConsumeBool()) {
    pass.Total = in.ConsumeIntegral<int64_t>();
    pass.Free = in.ConsumeIntegral<int64_t>();
    if (pass.Total < 0 || pass.Free < 0) pass.Total = pass.Free = -1;
  }
  pass.Used =
      static_cast<int64_t>(static_cast<uint64_t>(pass.Total) - static_cast<uint64_t>(pass.Free));
  pass.TotalNow = pass.Total;
  pass.Percent = UsedPercent(pass.Used, pass.TotalNow);
  pass.AverageRecorded = in.ConsumeBool();
  pass.Average = in.ConsumeIntegral<int64_t>();
  BaseDay = in.ConsumeBool()
                ? in.ConsumeIntegral<int32_t>()
                : static_cast<int32_t>(day) - in.ConsumeIntegralInRange<int32_t>(0, 600);
  for (int64_t& figure : DaySlots) figure = in.ConsumeIntegral<int64_t>();
  for (int64_t& average : DailyAvg) average = in.ConsumeIntegral<int64_t>();
  DaySlots[static_cast<size_t>(pass.CurrentSlot)] = pass.Used;

  // The alerts and forecasts from a fresh start, every ring figure filed by
  // this process at its age, so that the hourly forecast finds them fresh.
  const auto run_outlook = [&pass] {
    ResetUsageAlertForTesting();
    ResetFillForecastForTesting();
    ResetHourlyForecastForTesting();
    for (int32_t age = 0; age < kDaySlotCount; ++age)
      NoteSlotFiled((pass.CurrentSlot - age + kDaySlotCount) % kDaySlotCount,
                    pass.MeasuredUnixSeconds - 300 * int64_t{age});
    return PassOutcome{pass, RunPassOutlook(pass)};
  };
  const PassOutcome outcome = run_outlook();
  if (gSettings.Metrics) WritePassMetrics(outcome, day);
  WriteStatusPage(outcome, day);
  const auto written = env.files.find(kStatusPageFileName);
  Check(written != env.files.end(), "no page written");
  std::string page;
  BuildStatusPage(outcome, &page);
  Check(page == written->second, "the page built again differs from the page written");
  const std::string skeleton = Skeleton(page);

  // The same page with plain letters in place of every text of the data.
  gSettings.Title = std::string(title.size(), 'a');
  GlobalSettings.HostName = std::string(host.size(), 'a');
  gSettings.JpgFile = std::string(chart.size(), 'a');
  pass.Drive = std::string(drive.size(), 'a');
  std::string plain;
  BuildStatusPage(run_outlook(), &plain);
  Check(Skeleton(plain) == skeleton, "the data's texts changed the page's markup");
  return 0;
}
