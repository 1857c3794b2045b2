#pragma once
// The status page "index.html" in the program directory (D.html for another
// drive named on the command line, see SettlePassDrive): the latest pass's
// figures, the chart, the forecasts, the alerts that hold and the daily
// averages drawn as inline SVG. One static file without script or outside
// resource, so it works opened from disk or served by any web server.
// One thread at a time; no lock.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "history/history_store.h"
#include "identity/global_settings.h"
#include "outlook/pass_outcome.h"
#include "publish/published_file.h"
#include "settings/settings.h"

namespace kelvra {

extern const char kStatusPageFileName[];  // "index.html"

// Appends text to out with & < > " ' as character references and control
// characters as '?', so that it stays text in an element or a quoted
// attribute.
void AppendHtmlEscaped(std::string* out, std::string_view text);

// Appends name as a relative URL: bytes outside the unreserved set are
// percent-encoded, so a blank, '#', '?' or '/' in the name still names the
// file.
void AppendUrlPath(std::string* out, std::string_view name);

// Appends a table cell with the size as people read it ("42.1 GiB", see
// BinarySizeText) and the exact bytes in its tooltip.
void AppendSizeCell(std::string* out, int64_t bytes);

// The page's line for each forecast that is on: the forecast's text, or
// why none stands (naming the window the settings give it).
std::vector<std::string> ForecastLines(const tSettings& settings, const PassOutcome& outcome);

// Writes the page for a pass's outcome into out (cleared first; its
// capacity is kept, so a buffer reused from pass to pass stops allocating).
// Reads the drive's settings and daily averages and GlobalSettings besides.
// A non-empty overview is the relative address of the overview page of all
// drives, linked below the heading.
void BuildStatusPage(const tSettings& settings, const UsageHistory& history,
                     const PassOutcome& outcome, std::string* out, std::string_view overview = {});

// Builds the page into a buffer kept from call to call and replaces the file
// settings.PageFile (index.html when empty) in dir, the drive's directory,
// whole through file (Env::ReplacePublishedFile, never through a link). On
// failure logs 30105 to log, at the first failure after a success (or after
// start) and again at the first failure of each later day, and returns
// false; it never raises. today is the pass's day number.
bool WriteStatusPage(PublishedFile& file, tLog& log, const std::string& dir,
                     const tSettings& settings, const UsageHistory& history,
                     const PassOutcome& outcome, int64_t today, std::string_view overview = {});

}  // namespace kelvra
