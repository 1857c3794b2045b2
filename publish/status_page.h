#pragma once
// The status page "index.html" in the program directory (D.html for another
// drive named on the command line, see SettlePassDrive): the latest pass's
// figures, the chart, the forecasts, the alerts that hold and the daily
// averages drawn as inline SVG. One static file without script or outside
// resource, so it works opened from disk or served by any web server.
// Service thread only; no lock.

#include <cstdint>
#include <string>
#include <string_view>

#include "outlook/pass_outcome.h"

namespace kelvra {

extern const char kStatusPageFileName[];  // "index.html"

// Appends text to out with & < > " ' as character references and control
// characters as '?', so that it stays text in an element or a quoted
// attribute.
void AppendHtmlEscaped(std::string* out, std::string_view text);

// Writes the page for a pass's outcome into out (cleared first; its
// capacity is kept, so a buffer reused from pass to pass stops allocating).
// Reads gSettings, GlobalSettings, DailyAvg and BaseDay besides.
void BuildStatusPage(const PassOutcome& outcome, std::string* out);

// Builds the page into a buffer kept from call to call and replaces the file
// gSettings.PageFile (index.html when empty) whole through
// Env::ReplacePublishedFile (never through a link). On failure logs
// 30105, at the first failure after a success (or after start) and again at
// the first failure of each later day, and returns false; it never raises.
// today is the pass's day number.
bool WriteStatusPage(const PassOutcome& outcome, int64_t today);

void ResetStatusPageForTesting();

}  // namespace kelvra
