#pragma once
// The summary of a drive's status page: a small file beside the page
// ("kelvra.status"; "D.status" for another drive named on the command
// line) with the pass's figures, forecasts and alerts, from which the
// overview page of the program directory above shows the drive. Each
// service writes only its own summary, whole through a temporary file and
// a rename, so the service that reads it, at the same moment, sees the old
// file or the new one, never a part. The texts are written once, by the
// pass; this module copies them. Service thread only; no lock.

#include <cstdint>
#include <string>
#include <vector>

#include "identity/global_settings.h"
#include "outlook/pass_outcome.h"
#include "publish/published_file.h"
#include "settings/settings.h"

namespace kelvra {

extern const char kPageSummaryFileName[];  // "kelvra.status"

struct SummaryAlert {
  std::string Name;  // "usage", "fill" or "hourly"
  std::string Text;  // the sentence the alert holds with
  bool operator==(const SummaryAlert& other) const {
    return Name == other.Name && Text == other.Text;
  }
};

struct PageSummary {
  std::string Drive;          // one letter A-Z
  std::string Title;          // the drive's Title setting
  std::string MountPoint;     // empty when the drive addresses none
  int64_t CheckedUnixMs = 0;  // when the pass measured the drive
  std::string CheckedText;    // the same moment as local time text
  bool Measured = false;      // the figures below were measured
  int64_t Used = 0;
  int64_t Size = 0;
  int64_t Free = 0;
  int64_t Percent = 0;                 // used of size, as the status line has it
  std::string PageName;                // the drive's page, relative to its directory
  std::vector<std::string> Forecasts;  // each forecast that is on, as the page words it
  std::vector<SummaryAlert> Alerts;    // each alert that holds
  bool operator==(const PageSummary& other) const;
};

// The summary of a pass as its page shows it: the page's name
// (settings.PageFile), the Title setting and the texts of the outcome.
PageSummary SummaryOfPass(const tSettings& settings, const PassOutcome& outcome);

// The file's text, CR LF lines of "Key:value": Drive, Title, Mount,
// Checked (Unix milliseconds), CheckedText, Used, Size, Free, Percent
// (bytes and percent, "-" each when the drive was not measured), Page,
// then a "Forecast:<text>" line per forecast and an "Alert:<name>,<text>"
// line per alert that holds. Control characters of the texts become '?'
// and each is cut to 2048 bytes, so every value stays on its line.
std::string PageSummaryText(const PageSummary& summary);

// Reads the text PageSummaryText writes. False, with *summary untouched,
// for any other text: a missing, repeated or unknown line, a figure that is
// no number, a last line without its line end (a file cut short).
bool ParsePageSummary(const std::string& text, PageSummary* summary);

enum class SummaryRead { kRead, kMissing, kRefused, kBroken };

// Reads the summary file_name (relative to the program directory) as the
// service reads its own files: a regular file with one link, reached
// without a link or a mount on its way, at most 16 KiB; nothing of what
// stands in the way is read. kRead with *summary filled; otherwise *why
// says what stands there (kRefused) or that the text is no summary
// (kBroken); kMissing when nothing stands there. Never raises but for
// running out of memory; writes and logs nothing.
SummaryRead ReadPageSummaryFile(const std::string& file_name, PageSummary* summary,
                                std::string* why);

// Writes the summary of a pass (SummaryOfPass) to settings.SummaryFile in
// dir, the drive's directory, through file (Env::ReplacePublishedFile,
// never through a link). On failure logs 30105 to log once a day, as the
// page does, and returns false; it never raises.
bool WritePageSummary(PublishedFile& file, tLog& log, const std::string& dir,
                      const tSettings& settings, const PageSummary& summary, int64_t today);

}  // namespace kelvra
