#pragma once
// The overview page "overview.html" of the program directory that serves
// instances (one directory a drive, named by its lower-case letter, see
// FindInstanceDirectories): one row a drive, worst first, each linking the
// drive's own page. The program directory's own drive comes from its own
// pass, every instance from the summary its service writes beside its page
// (see page_summary.h). Only the program directory's service writes the
// page, at every pass, whole through a temporary file and a rename; each
// instance writes only its own directory. A summary that is missing,
// refused, broken or stale gives a row that says so, never a failure.
// Service thread only; no lock.

#include <cstdint>
#include <string>
#include <vector>

#include "common/date_time.h"
#include "outlook/pass_outcome.h"
#include "publish/instance_directories.h"
#include "publish/page_summary.h"
#include "publish/published_file.h"

namespace kelvra {

extern const char kOverviewPageFileName[];  // "overview.html"

struct OverviewRow {
  std::string Drive;        // the letter, upper case
  bool HasSummary = false;  // Summary holds the drive's last pass
  PageSummary Summary;
  bool Stale = false;   // with HasSummary: checked more than 10 minutes from now
  std::string Problem;  // without HasSummary: why there is none
  std::string Link;     // the drive's page as a relative address; empty: none
};

// Worst first: a drive not measured or stale (or without a summary), then
// one with an alert holding, then by the used percentage, highest first;
// ties by letter.
bool OverviewRowBefore(const OverviewRow& a, const OverviewRow& b);

// The row of an instance, read from its summary ("kelvra.status" in its
// directory, else the one named after its drive, "D.status"). *found tells
// whether anything stands at the summary's name (a refused or broken file
// included). now_unix_ms is the time the summary's age is counted to.
OverviewRow InstanceOverviewRow(const InstanceDirectory& instance, int64_t now_unix_ms,
                                bool* found);

// An instance drive that this process checks itself, with the summary of
// its latest pass (the drive's page summary, whether or not a file holds it).
struct ServedSummary {
  char Letter = 'a';  // its directory, lower case
  PageSummary Summary;
};

// The rows of the overview: this pass's drive (own, the summary of its
// pass), then each instance under the program directory (the current
// directory), from served when this process checks it, else from the
// summary its service writes. False when no instance has a summary: there
// is nothing to overview.
bool GatherOverviewRows(const PageSummary& own, int64_t now_unix_ms, std::vector<OverviewRow>* rows,
                        const std::vector<ServedSummary>& served = {});

// Writes the page into out (cleared first), the rows sorted worst first;
// written is the moment the page is made. title is the Title setting of
// the program directory's drive; GlobalSettings.HostName is read besides.
// Every text is HTML-escaped, every link percent-encoded; no script and no
// outside resource.
void BuildOverviewPage(const std::string& title, std::vector<OverviewRow> rows, TDateTime written,
                       std::string* out);

// Builds the page and replaces overview.html whole through file
// (Env::ReplacePublishedFile, never through a link). On failure logs 30105
// to log once a day, as the drive's page does, and returns false; never
// raises.
bool WriteOverviewPage(PublishedFile& file, tLog& log, const std::string& title,
                       const std::vector<OverviewRow>& rows, TDateTime written, int64_t today);

// Whether a drive with these settings writes the overview: the program
// directory's own drive (not an instance) as configured, not a pass for
// another drive named on the command line, which would replace it with a
// page without the configured drive.
bool WritesOverview(const tSettings& settings, bool instance);

}  // namespace kelvra
