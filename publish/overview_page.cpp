/*
 * Builds overview.html, a table with one row per drive, and decides which service writes it.
 * GatherOverviewRows puts the program directory's own row first, then adds a row for each instance
 * directory, taken from a ServedSummary when this process checked that drive, otherwise read from
 * disk by InstanceOverviewRow. BuildOverviewPage sorts the rows with OverviewRowBefore and renders
 * each with AppendRow, and WriteOverviewPage publishes the result. Rank drives both the sort order
 * and each row's CSS class.
 */
#include "publish/overview_page.h"

#include <algorithm>

#include "identity/app_paths.h"
#include "identity/global_settings.h"
#include "publish/published_file.h"
#include "publish/status_page.h"
#include "report/event_codes.h"
#include "report/refused_write.h"
#include "settings/settings.h"
#include "text/text_helpers.h"

namespace kelvra {

const char kOverviewPageFileName[] = "overview.html";

namespace {

// 0 means no usable figures (no summary, a stale one, or an unmeasured drive), 1 means an alert
// holds, and 2 means all is well; a lower rank sorts first.
int Rank(const OverviewRow& row) {
  if (!row.HasSummary || row.Stale || !row.Summary.Measured) return 0;
  if (!row.Summary.Alerts.empty()) return 1;
  return 2;
}

// A row without measured figures counts as 0 percent, so its leftover Percent value cannot affect
// the order.
int64_t PercentOf(const OverviewRow& row) {
  return row.HasSummary && row.Summary.Measured ? row.Summary.Percent : 0;
}

void AppendCell(std::string* out, std::string_view text) {
  *out += "<td>";
  AppendHtmlEscaped(out, text);
  *out += "</td>";
}

void AppendList(std::string* out, const std::vector<std::string>& items, const char* css_class) {
  if (items.empty()) {
    *out += "<td>-</td>";
    return;
  }
  *out += "<td><ul>";
  for (const std::string& item : items) {
    *out += "<li";
    if (css_class != nullptr) {
      *out += " class=\"";
      *out += css_class;
      *out += '"';
    }
    *out += '>';
    AppendHtmlEscaped(out, item);
    *out += "</li>";
  }
  *out += "</ul></td>";
}

void AppendRow(std::string* out, const OverviewRow& row) {
  const int rank = Rank(row);
  *out += rank == 0 ? "<tr class=\"stale\">" : rank == 1 ? "<tr class=\"alert\">" : "<tr>";
  *out += "<th>";
  if (!row.Link.empty()) {
    *out += "<a href=\"";
    AppendHtmlEscaped(out, row.Link);
    *out += '"';
    if (row.HasSummary && !row.Summary.Title.empty()) {
      *out += " title=\"";
      AppendHtmlEscaped(out, row.Summary.Title);
      *out += '"';
    }
    *out += '>';
    AppendHtmlEscaped(out, row.Drive);
    *out += "</a>";
  } else {
    AppendHtmlEscaped(out, row.Drive);
  }
  *out += "</th>";
  if (!row.HasSummary) {
    *out += "<td class=\"problem\" colspan=\"8\">";
    AppendHtmlEscaped(out, row.Problem);
    *out += "</td></tr>\n";
    return;
  }
  const PageSummary& s = row.Summary;
  AppendCell(out, s.MountPoint.empty() ? "-" : s.MountPoint);
  if (s.Measured) {
    AppendSizeCell(out, s.Used);
    AppendSizeCell(out, s.Size);
    AppendSizeCell(out, s.Free);
    // Only the bar width is clamped: a Percent of 130 prints "130%" with a 100% bar, and -5 prints
    // "-5%" with an empty bar.
    const int64_t width = std::min<int64_t>(std::max<int64_t>(s.Percent, 0), 100);
    *out += "<td>";
    AppendDecimal(out, s.Percent);
    *out += "% <span class=\"bar\"><span style=\"width:";
    AppendDecimal(out, width);
    *out += "%\"></span></span></td>";
  } else {
    *out += "<td colspan=\"4\">not measured</td>";
  }
  std::string checked = s.CheckedText;
  // The stale note is added to the copy, so the summary's own CheckedText is left unchanged.
  if (row.Stale) checked += " (stale: older than 10 minutes, checks have stopped)";
  AppendCell(out, checked);
  AppendList(out, s.Forecasts, nullptr);
  std::vector<std::string> alerts;
  for (const SummaryAlert& alert : s.Alerts) alerts.push_back(alert.Text);
  AppendList(out, alerts, "alert");
  *out += "</tr>\n";
}

}  // namespace

bool OverviewRowBefore(const OverviewRow& a, const OverviewRow& b) {
  const int rank_a = Rank(a), rank_b = Rank(b);
  if (rank_a != rank_b) return rank_a < rank_b;
  const int64_t percent_a = PercentOf(a), percent_b = PercentOf(b);
  if (percent_a != percent_b) return percent_a > percent_b;
  return a.Drive < b.Drive;
}

namespace {

// The row of the instance directory named letter from a summary of its
// drive's pass.
void FillRowFromSummary(char letter, const PageSummary& summary, int64_t now_unix_ms,
                        OverviewRow* row) {
  row->HasSummary = true;
  row->Summary = summary;
  // Wide enough for any moment a hostile file may give.
  const __int128 age_ms = static_cast<__int128>(now_unix_ms) - summary.CheckedUnixMs;
  // A check too far in the future counts as stale as well, so a clock jump or a forged moment
  // cannot keep a row looking fresh.
  row->Stale = age_ms > kStaleCheckAfterMs || age_ms < -kStaleCheckAfterMs;
  // The link is relative to the program directory, for example "d/" followed by the
  // percent-encoded page name of that instance.
  row->Link = std::string(1, letter) + "/";
  AppendUrlPath(&row->Link, summary.PageName);
}

}  // namespace

OverviewRow InstanceOverviewRow(const InstanceDirectory& instance, int64_t now_unix_ms,
                                bool* found) {
  OverviewRow row;
  // The directory letter is lower case; 'd' - 'a' + 'A' gives "D".
  row.Drive = std::string(1, static_cast<char>(instance.Letter - 'a' + 'A'));
  *found = false;
  // An unreadable directory leaves *found false, so it does not count as an instance with a
  // summary.
  if (instance.Error != 0) {
    row.Problem = "the directory " + QuoteExcerpt(instance.Path) +
                  " cannot be read: " + CleanText(FileErrorReason(instance.Error));
    return row;
  }
  std::string name = instance.Path + kPageSummaryFileName;
  PageSummary summary;
  std::string why;
  SummaryRead read = ReadPageSummaryFile(name, &summary, &why);
  // The "D.status" name is tried only when kelvra.status is absent; a refused or broken
  // kelvra.status stops the search.
  if (read == SummaryRead::kMissing) {
    name = instance.Path + row.Drive + ".status";
    read = ReadPageSummaryFile(name, &summary, &why);
  }
  switch (read) {
    case SummaryRead::kMissing:
      row.Problem =
          "no summary of its page: its service writes none (StatusPage:Yes) or has "
          "not checked yet";
      return row;
    case SummaryRead::kRefused:
      *found = true;
      row.Problem = "the summary " + QuoteExcerpt(name) + " is refused: " + CleanText(why);
      return row;
    case SummaryRead::kBroken:
      *found = true;
      row.Problem = "the summary " + QuoteExcerpt(name) + " cannot be used: " + CleanText(why);
      return row;
    case SummaryRead::kRead:
      break;
  }
  *found = true;
  // A readable summary about another drive still counts as found, but its figures are not shown
  // under this letter.
  if (summary.Drive != row.Drive) {
    row.Problem = "the summary " + QuoteExcerpt(name) + " is about drive " + summary.Drive;
    return row;
  }
  FillRowFromSummary(instance.Letter, summary, now_unix_ms, &row);
  return row;
}

bool GatherOverviewRows(const PageSummary& own_summary, int64_t now_unix_ms,
                        std::vector<OverviewRow>* rows, const std::vector<ServedSummary>& served) {
  rows->clear();
  OverviewRow own;
  own.Summary = own_summary;
  own.Drive = own.Summary.Drive;
  own.HasSummary = true;
  AppendUrlPath(&own.Link, own.Summary.PageName);
  rows->push_back(own);
  bool any = false;
  // Instance directories are looked up relative to the current directory, which is taken to be the
  // program directory.
  for (const InstanceDirectory& instance : FindInstanceDirectories("")) {
    bool found = false;
    const ServedSummary* mine = nullptr;
    for (const ServedSummary& candidate : served)
      if (candidate.Letter == instance.Letter && instance.Error == 0) mine = &candidate;
    OverviewRow row;
    if (mine != nullptr) {
      // Checked by this process at this tick: its row comes from the pass.
      row.Drive = std::string(1, static_cast<char>(instance.Letter - 'a' + 'A'));
      // The served summary must name the directory's own drive, just as a summary read from disk
      // must.
      if (mine->Summary.Drive == row.Drive) {
        FillRowFromSummary(instance.Letter, mine->Summary, now_unix_ms, &row);
      } else {
        row.Problem = "its settings name drive " + CleanText(mine->Summary.Drive);
      }
      found = true;
    } else {
      row = InstanceOverviewRow(instance, now_unix_ms, &found);
    }
    // The program directory's drive is shown from its own pass.
    if (row.Drive == own.Drive) continue;
    // A row with the program directory's own drive has already been skipped above, so it never
    // counts toward the result.
    any = any || found;
    rows->push_back(std::move(row));
  }
  return any;
}

void BuildOverviewPage(const std::string& title, std::vector<OverviewRow> rows, TDateTime written,
                       std::string* out) {
  // rows is a copy, so sorting leaves the caller's vector unchanged; ties fall back to the letter,
  // so equal rows share a drive.
  std::stable_sort(rows.begin(), rows.end(), OverviewRowBefore);
  out->clear();
  // The heading is used both as the title and as the h1, escaped each time; the meta refresh
  // reloads the page every 300 seconds.
  std::string heading = title + ": all drives on " + GlobalSettings.HostName;
  *out +=
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta http-equiv=\"refresh\" content=\"300\">\n<title>";
  AppendHtmlEscaped(out, heading);
  *out +=
      "</title>\n<style>body{font-family:sans-serif;margin:1em 2em;color:#222;background:#fff}"
      "th,td{text-align:left;padding:2px 1em 2px 0;vertical-align:top}td[title]{text-align:right}"
      "ul{margin:0;padding-left:1em}.alert{color:#b00000;font-weight:bold}"
      ".stale th,.problem{color:#b00000}.bar{display:inline-block;width:5em;height:.7em;"
      "background:#ddd;border:1px solid #888}.bar span{display:block;height:100%;"
      "background:#1f6fb2}</style>\n</head>\n<body>\n<h1 id=\"title\">";
  AppendHtmlEscaped(out, heading);
  *out += "</h1>\n<p id=\"written\">Written at ";
  AppendHtmlEscaped(out, DateTimeText(written));
  *out +=
      ", worst first: drives not measured or stale, then those with an alert, then by the "
      "share used.</p>\n<table id=\"drives\">\n<tr><th>Drive</th><th>Mount point</th>"
      "<th>Used</th><th>Size</th><th>Free</th><th>Used share</th><th>Checked</th>"
      "<th>Forecasts</th><th>Alerts</th></tr>\n";
  for (const OverviewRow& row : rows) AppendRow(out, row);
  *out += "</table>\n</body>\n</html>\n";
}

bool WriteOverviewPage(PublishedFile& file, tLog& log, const std::string& title,
                       const std::vector<OverviewRow>& rows, TDateTime written, int64_t today) {
  // The buffer is shared by every call, so calls must not overlap; this holds because only the
  // service thread calls it.
  static std::string page;  // kept, so that later passes reuse its storage
  BuildOverviewPage(title, rows, written, &page);
  // The empty dir places the page in the program directory itself.
  return file.Write(log, "", kOverviewPageFileName, page, today);
}

bool WritesOverview(const tSettings& settings, bool instance) {
  // Only the program directory's own drive writes the page, and only when its summary goes under
  // the default name; a custom SummaryFile marks a pass for another drive.
  return !instance &&
         (settings.SummaryFile.empty() || settings.SummaryFile == kPageSummaryFileName);
}

}  // namespace kelvra
