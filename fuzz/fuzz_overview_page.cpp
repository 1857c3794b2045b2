// The overview page, whatever an instance's summary file holds and whatever
// the title, host name and texts of the rows are: the summary is read as
// the overview reads it (a summary or a row that says why there is none,
// never a crash), a summary read back is written again to the same text,
// the page parses as the service's own small HTML (see PageSkeleton), and
// the data adds no markup: with every text replaced by as many plain
// letters, the page has the same tags and attributes.
//
// Input, read by FuzzedDataProvider: the summary file's text, the title,
// the host name, then the moments and switches.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "identity/global_settings.h"
#include "publish/overview_page.h"
#include "publish/page_summary.h"

namespace kelvra {
namespace {

std::string Letters(const std::string& text) { return std::string(text.size(), 'a'); }

// The row with every text of the data replaced by plain letters.
OverviewRow PlainRow(const OverviewRow& row) {
  OverviewRow plain = row;
  plain.Problem = Letters(row.Problem);
  plain.Link = Letters(row.Link);
  PageSummary& s = plain.Summary;
  s.Title = Letters(s.Title);
  s.MountPoint = Letters(s.MountPoint);
  s.CheckedText = Letters(s.CheckedText);
  s.PageName = Letters(s.PageName);
  for (std::string& forecast : s.Forecasts) forecast = Letters(forecast);
  for (SummaryAlert& alert : s.Alerts) alert.Text = Letters(alert.Text);
  return plain;
}

}  // namespace
}  // namespace kelvra

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kelvra;
  using namespace kelvra::fuzzing;
  FuzzedDataProvider in(data, size);
  MemoryEnv& env = Memory();
  env.files.clear();
  ResetGlobalSettingsForTesting();
  // A fresh drive's overview file and a log with every value empty or 0.
  DrivePublishedFiles published;
  tLog log;

  const std::string text = in.ConsumeRandomLengthString(20000);
  const std::string title = in.ConsumeRandomLengthString(80);
  const std::string host = in.ConsumeRandomLengthString(80);
  GlobalSettings.HostName = host;
  env.files["d/kelvra.status"] = text;

  PageSummary parsed;
  if (ParsePageSummary(text, &parsed)) {
    PageSummary again;
    Check(ParsePageSummary(PageSummaryText(parsed), &again) && again == parsed,
          "a summary read back is not written again to the same text");
  }
  const int64_t now_ms = in.ConsumeIntegral<int64_t>();
  bool found = false;
  const OverviewRow instance =
      InstanceOverviewRow(InstanceDirectory{'d', "d/", in.ConsumeBool() ? 0 : 13}, now_ms, &found);
  Check(instance.Drive == "D", "the row is not the directory's drive");
  Check(instance.HasSummary || !instance.Problem.empty(), "a row without a summary says nothing");
  Check(!instance.HasSummary || instance.Link.rfind("d/", 0) == 0,
        "the instance's link leaves its directory");

  // The program directory's own drive, from a summary of its own.
  OverviewRow own;
  own.Drive = "C";
  own.HasSummary = true;
  own.Summary = instance.HasSummary ? instance.Summary : parsed;
  own.Summary.Drive = "C";
  own.Link = "index.html";
  const std::vector<OverviewRow> rows = {own, instance};
  const TDateTime written = env.now;
  std::string page;
  WriteOverviewPage(published.Overview, log, title, rows, written, in.ConsumeIntegral<int64_t>());
  const auto file = env.files.find(kOverviewPageFileName);
  Check(file != env.files.end(), "no overview written");
  BuildOverviewPage(title, rows, written, &page);
  Check(page == file->second, "the page built again differs from the page written");
  const std::string skeleton = PageSkeleton(page);

  GlobalSettings.HostName = Letters(host);
  std::string plain;
  BuildOverviewPage(Letters(title), {PlainRow(own), PlainRow(instance)}, written, &plain);
  Check(PageSkeleton(plain) == skeleton, "the data's texts changed the page's markup");
  return 0;
}
