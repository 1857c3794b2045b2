/*
 * Builds the drive's HTML status page as one string and publishes it. BuildStatusPage clears the
 * buffer, then appends in turn the head, the heading, the figures table, an optional chart image,
 * the forecasts, the alerts and an inline SVG of the daily averages. Each helper appends to the
 * same string. Outside text passes through AppendHtmlEscaped, and the chart's file name through
 * AppendUrlPath. WriteStatusPage builds into one static buffer and hands it to
 * PublishedFile::Write, which reports failures.
 */
#include "publish/status_page.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "history/history_store.h"
#include "identity/global_settings.h"
#include "publish/published_file.h"
#include "report/event_codes.h"
#include "settings/settings.h"
#include "text/size_text.h"
#include "text/text_helpers.h"

namespace kelvra {

const char kStatusPageFileName[] = "index.html";

namespace {

// Same size as the JPEG that usage_chart.cpp paints, so the img tag reserves the picture's exact
// space.
constexpr int kChartWidth = 500;
constexpr int kChartHeight = 135;

// The drawing of the daily averages, in tenths of a pixel: the plot area
// and the days it spans (the table's 288, ending with today).
constexpr int64_t kSvgWidth = 640;
constexpr int64_t kSvgHeight = 240;
// The constants ending in 10 are tenths of a pixel: the plot spans x 110 to 630 px and y 30 to 200
// px of the 640 by 240 pixel drawing.
constexpr int64_t kPlotLeft10 = 1100;
constexpr int64_t kPlotRight10 = 6300;
constexpr int64_t kPlotTop10 = 300;
constexpr int64_t kPlotBottom10 = 2000;
constexpr int64_t kDaysShown = kDailyAvgCount;

struct Point {
  int64_t offset;    // days from the first day shown
  int64_t x10, y10;  // tenths of a pixel
};

// Writes a coordinate of 0 or more given in tenths ("12", "12.5") at p;
// returns the end. Up to 20 characters.
char* PutTenths(char* p, int64_t tenths) {
  // Twenty places hold the digits of any int64_t. They come out least significant first and are
  // reversed below. tenths must be 0 or more, or the remainders turn negative. Example: 1255 gives
  // "125.5", 1200 gives "120".
  char digits[20];
  int n = 0;
  int64_t whole = tenths / 10;
  do {
    digits[n++] = static_cast<char>('0' + whole % 10);
    whole /= 10;
  } while (whole > 0);
  while (n > 0) *p++ = digits[--n];
  if (tenths % 10 != 0) {
    *p++ = '.';
    *p++ = static_cast<char>('0' + tenths % 10);
  }
  return p;
}

void AppendTenths(std::string* out, int64_t tenths) {
  AppendDecimal(out, tenths / 10);
  if (tenths % 10 != 0) {
    *out += '.';
    *out += static_cast<char>('0' + tenths % 10);
  }
}

// Appends name="value" with value in tenths, preceded by a blank.
void AppendCoordinate(std::string* out, const char* name, int64_t tenths) {
  *out += ' ';
  *out += name;
  *out += "=\"";
  AppendTenths(out, tenths);
  *out += '"';
}

void AppendSvgText(std::string* out, int64_t x10, int64_t y10, const char* anchor,
                   std::string_view text) {
  *out += "<text";
  AppendCoordinate(out, "x", x10);
  AppendCoordinate(out, "y", y10);
  *out += " text-anchor=\"";
  *out += anchor;
  *out += "\">";
  AppendHtmlEscaped(out, text);
  *out += "</text>\n";
}

void AppendListItem(std::string* out, std::string_view text, const char* css_class = nullptr) {
  *out += "<li";
  if (css_class != nullptr) {
    *out += " class=\"";
    *out += css_class;
    *out += '"';
  }
  *out += '>';
  AppendHtmlEscaped(out, text);
  *out += "</li>\n";
}

void AppendSizeRow(std::string* out, const char* label, int64_t bytes) {
  *out += "<tr><th>";
  *out += label;
  *out += "</th>";
  AppendSizeCell(out, bytes);
  *out += "</tr>\n";
}

void AppendFigures(std::string* out, const PassFigures& pass) {
  // A negative Total or Free marks a failed query: one paragraph replaces the table and keeps the
  // id figures.
  if (pass.Total < 0 || pass.Free < 0) {
    *out += "<p id=\"figures\">The drive could not be queried.</p>\n";
    return;
  }
  *out += "<table id=\"figures\">\n";
  AppendSizeRow(out, "Used", pass.Used);
  AppendSizeRow(out, "Size", pass.Total);
  AppendSizeRow(out, "Free", pass.Free);
  *out += "<tr><th>Used share</th><td>";
  AppendHtmlEscaped(out, FormatGrouped(pass.Percent));
  *out += "%</td></tr>\n";
  *out += "</table>\n";
}

void AppendForecasts(std::string* out, const tSettings& settings, const PassOutcome& outcome) {
  const std::vector<std::string> lines = ForecastLines(settings, outcome);
  // With no forecast switched on, the whole section, heading included, is left out.
  if (lines.empty()) return;
  *out += "<h2>Forecasts</h2>\n<ul id=\"forecasts\">\n";
  for (const std::string& line : lines) AppendListItem(out, line);
  *out += "</ul>\n";
}

void AppendAlerts(std::string* out, const PassOutlook& outlook) {
  // Nothing is written when no alert is switched on.
  if (!outlook.Usage.On && !outlook.FillAlert.On && !outlook.HourlyAlert.On) return;
  *out += "<h2>Alerts</h2>\n";
  const size_t start = out->size();
  *out += "<ul id=\"alerts\">\n";
  bool any = false;
  for (const AlertOutlook* alert : {&outlook.Usage, &outlook.FillAlert, &outlook.HourlyAlert}) {
    if (!alert->Holds) continue;
    AppendListItem(out, alert->Text, "alert");
    any = true;
  }
  if (any) {
    *out += "</ul>\n";
  } else {
    // Alerts are on but none holds. The list opened above is cut off again at start and a
    // paragraph takes its place, so the page never carries an empty ul.
    out->resize(start);
    *out += "<p id=\"alerts\">No alert holds.</p>\n";
  }
}

// Tenths of a pixel from the top of the drawing for value within lo..hi.
int64_t YOf(int64_t value, int64_t lo, int64_t hi) {
  // A flat range (a single value, or all equal) has no scale, so every point sits midway, at 1150.
  if (hi <= lo) return (kPlotTop10 + kPlotBottom10) / 2;
  const double share = static_cast<double>(value - lo) / static_cast<double>(hi - lo);
  // A share of 0 gives the bottom, 2000, and a share of 1 gives the top, 300. A value halfway
  // gives 2000 - 850 = 1150. The result is rounded to the nearest tenth.
  return kPlotBottom10 - static_cast<int64_t>(std::lround(share * (kPlotBottom10 - kPlotTop10)));
}

int64_t XOf(int64_t offset) {
  // Integer division truncates. Offset 0 gives 1100, offset 287 gives 6300, and offset 143 gives
  // 1100 + 743600 / 287 = 3690.
  return kPlotLeft10 + offset * (kPlotRight10 - kPlotLeft10) / (kDaysShown - 1);
}

// The daily averages of the 288 days that end with today: one point per
// recorded day, joined by a line that breaks where days are missing, with
// dates along the bottom and sizes (bytes) up the left.
void AppendAverageDrawing(std::string* out, const UsageHistory& history, int64_t today) {
  const int32_t base_day = history.BaseDay;
  const std::array<int64_t, kDailyAvgCount>& averages = history.DailyAvg;
  // The window's first day. With today at 1000 it is 713, and offsets 0 to 287 cover days 713 to
  // 1000.
  const int64_t first_day = today - (kDaysShown - 1);
  int64_t lo = 0, hi = 0, present = 0;
  for (int32_t i = 0; i < kDailyAvgCount; ++i) {
    const int64_t offset = int64_t{base_day} + i - first_day;
    const int64_t value = averages[static_cast<size_t>(i)];
    // Days outside the window and averages of 0 or less (no record) are skipped, here for the
    // scale and again below for the points.
    if (offset < 0 || offset >= kDaysShown || value <= 0) continue;
    if (present == 0 || value < lo) lo = value;
    if (present == 0 || value > hi) hi = value;
    ++present;
  }

  *out += "<svg id=\"averages\" xmlns=\"http://www.w3.org/2000/svg\" width=\"";
  AppendDecimal(out, kSvgWidth);
  *out += "\" height=\"";
  AppendDecimal(out, kSvgHeight);
  *out += "\" viewBox=\"0 0 ";
  AppendDecimal(out, kSvgWidth);
  *out += ' ';
  AppendDecimal(out, kSvgHeight);
  *out +=
      "\" role=\"img\" font-family=\"sans-serif\" font-size=\"11\">\n"
      "<title>Daily averages of the used bytes, last 288 days</title>\n"
      "<rect width=\"100%\" height=\"100%\" fill=\"#fff\"/>\n"
      "<g stroke=\"#888\" stroke-width=\"1\">\n<line";
  AppendCoordinate(out, "x1", kPlotLeft10);
  AppendCoordinate(out, "y1", kPlotBottom10);
  AppendCoordinate(out, "x2", kPlotRight10);
  AppendCoordinate(out, "y2", kPlotBottom10);
  *out += "/>\n<line";
  AppendCoordinate(out, "x1", kPlotLeft10);
  AppendCoordinate(out, "y1", kPlotTop10);
  AppendCoordinate(out, "x2", kPlotLeft10);
  AppendCoordinate(out, "y2", kPlotBottom10);
  *out += "/>\n</g>\n";

  const int64_t label_y10 = kPlotBottom10 + 160;
  // Three dates are shown: the first day, day 143 and today. They are anchored start, middle and
  // end, so the outer ones extend into the plot, not past its edges.
  for (const int64_t offset : {int64_t{0}, (kDaysShown - 1) / 2, kDaysShown - 1}) {
    const char* anchor = offset == 0 ? "start" : offset == kDaysShown - 1 ? "end" : "middle";
    AppendSvgText(out, XOf(offset), label_y10, anchor,
                  DateTimeText(static_cast<TDateTime>(first_day + offset)));
  }
  // With no point, the drawing still shows its axes and dates, plus a note, and closes the svg
  // element before returning.
  if (present == 0) {
    AppendSvgText(out, (kPlotLeft10 + kPlotRight10) / 2, (kPlotTop10 + kPlotBottom10) / 2, "middle",
                  "No daily average recorded yet.");
    *out += "</svg>\n";
    return;
  }
  const int64_t label_x10 = kPlotLeft10 - 60;
  // Scale labels sit just left of the axis, 4 px below each value's height. lo is labelled only
  // when it differs from hi, since both would land in the same place.
  AppendSvgText(out, label_x10, YOf(hi, lo, hi) + 40, "end", FormatGrouped(hi));
  if (hi > lo) AppendSvgText(out, label_x10, YOf(lo, lo, hi) + 40, "end", FormatGrouped(lo));
  AppendSvgText(out, label_x10, kPlotTop10 - 150, "end", "bytes");

  // The line, broken at every missing day, then a dot per day. The points
  // are worked out once and each written with one append: the page is
  // rebuilt at every pass.
  std::array<Point, kDaysShown> points;
  // Each offset comes from a distinct slot, so offsets differ and number at most kDaysShown, which
  // is the size of points.
  size_t count = 0;
  for (int32_t i = 0; i < kDailyAvgCount; ++i) {
    const int64_t offset = int64_t{base_day} + i - first_day;
    const int64_t value = averages[static_cast<size_t>(i)];
    if (offset < 0 || offset >= kDaysShown || value <= 0) continue;
    points[count++] = Point{offset, XOf(offset), YOf(value, lo, hi)};
  }
  *out += "<path fill=\"none\" stroke=\"#1f6fb2\" stroke-width=\"1.5\" d=\"";
  // Coordinates stay within the plot, at most five characters such as "630" or "115.5". The
  // longest piece, a circle element, takes under 40 of these 64 bytes.
  char text[64];
  for (size_t k = 0; k < count; ++k) {
    const Point& point = points[k];
    char* p = text;
    *p++ = k > 0 && point.offset == points[k - 1].offset + 1 ? 'L' : 'M';
    p = PutTenths(p, point.x10);
    *p++ = ' ';
    p = PutTenths(p, point.y10);
    out->append(text, static_cast<size_t>(p - text));
  }
  *out += "\"/>\n<g fill=\"#1f6fb2\">\n";
  for (size_t k = 0; k < count; ++k) {
    static constexpr char kCx[] = "<circle cx=\"";
    static constexpr char kCy[] = "\" cy=\"";
    static constexpr char kEnd[] = "\" r=\"2\"/>\n";
    char* p = std::copy(kCx, kCx + sizeof kCx - 1, text);
    p = PutTenths(p, points[k].x10);
    p = std::copy(kCy, kCy + sizeof kCy - 1, p);
    p = PutTenths(p, points[k].y10);
    p = std::copy(kEnd, kEnd + sizeof kEnd - 1, p);
    out->append(text, static_cast<size_t>(p - text));
  }
  *out += "</g>\n</svg>\n";
}

}  // namespace

// Example: "my chart.jpg" becomes "my%20chart.jpg". A '/' becomes %2F, so the name stays one path
// segment beside the page.
void AppendUrlPath(std::string* out, std::string_view name) {
  static const char kHex[] = "0123456789ABCDEF";
  for (const char c : name) {
    const unsigned char b = static_cast<unsigned char>(c);
    const bool plain = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') ||
                       b == '-' || b == '.' || b == '_' || b == '~';
    if (plain) {
      *out += c;
    } else {
      *out += '%';
      *out += kHex[b >> 4];
      *out += kHex[b & 15];
    }
  }
}

void AppendSizeCell(std::string* out, int64_t bytes) {
  *out += "<td title=\"";
  *out += FormatGrouped(bytes);
  *out += " bytes\">";
  *out += BinarySizeText(bytes);
  *out += "</td>";
}

std::vector<std::string> ForecastLines(const tSettings& settings, const PassOutcome& outcome) {
  const PassOutlook& outlook = outcome.Outlook;
  std::vector<std::string> lines;
  if (outlook.Fill.On) {
    lines.push_back(outlook.Fill.Valid
                        ? outlook.Fill.Text
                        : "The fill forecast needs daily averages of at least 3 of the last " +
                              FormatGrouped(int64_t{settings.ForecastDays}) + " days.");
  }
  if (outlook.Hourly.On) {
    if (outlook.Hourly.Valid) {
      lines.push_back(outlook.Hourly.Text);
    } else if (outcome.Figures.TotalNow <= 0) {
      lines.push_back("No hourly forecast: the drive could not be queried.");
    } else {
      lines.push_back("The hourly forecast needs at least 6 figures of the last " +
                      FormatGrouped(int64_t{settings.ForecastHours}) + " hours.");
    }
  }
  return lines;
}

void AppendHtmlEscaped(std::string* out, std::string_view text) {
  for (const char c : text) {
    switch (c) {
      case '&':
        *out += "&amp;";
        break;
      case '<':
        *out += "&lt;";
        break;
      case '>':
        *out += "&gt;";
        break;
      case '"':
        *out += "&quot;";
        break;
      case '\'':
        *out += "&#39;";
        break;
      default:
        // Compared as unsigned since char may be signed. Bytes of 128 and up, as in UTF-8, pass
        // through unchanged; only bytes 0 to 31 and 127 become '?'.
        if (static_cast<unsigned char>(c) < 32 || c == 127) {
          *out += '?';
        } else {
          *out += c;
        }
    }
  }
}

void BuildStatusPage(const tSettings& settings, const UsageHistory& history,
                     const PassOutcome& outcome, std::string* out, std::string_view overview) {
  const PassFigures& pass = outcome.Figures;
  // clear keeps the capacity, so the static buffer of WriteStatusPage stops reallocating once it
  // has held a full page.
  out->clear();
  const std::string& host = GlobalSettings.HostName;
  *out +=
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta http-equiv=\"refresh\" content=\"300\">\n<title>";
  AppendHtmlEscaped(out, settings.Title);
  *out += ": drive ";
  AppendHtmlEscaped(out, pass.Drive);
  *out += " on ";
  AppendHtmlEscaped(out, host);
  *out +=
      "</title>\n<style>body{font-family:sans-serif;margin:1em 2em;color:#222;background:#fff}"
      "th{text-align:left;padding:2px 1em 2px 0}td{text-align:right}.alert{color:#b00000;"
      "font-weight:bold}</style>\n</head>\n<body>\n<h1 id=\"title\">";
  AppendHtmlEscaped(out, settings.Title);
  *out += "</h1>\n<p id=\"checked\">Drive '";
  AppendHtmlEscaped(out, pass.Drive);
  *out += "' on ";
  AppendHtmlEscaped(out, host);
  *out += ", checked at ";
  AppendHtmlEscaped(out, DateTimeText(pass.Measured));
  *out += ".</p>\n";
  if (!overview.empty()) {
    *out += "<p id=\"overview\"><a href=\"";
    AppendHtmlEscaped(out, overview);
    *out += "\">All drives of this machine</a></p>\n";
  }
  AppendFigures(out, pass);
  // With no chart file configured there is no img element. The percent-encoded name holds only
  // unreserved characters and '%', so it needs no HTML escaping.
  if (!settings.JpgFile.empty()) {
    *out += "<p><img id=\"chart\" src=\"";
    AppendUrlPath(out, settings.JpgFile);
    *out += "\" width=\"";
    AppendDecimal(out, kChartWidth);
    *out += "\" height=\"";
    AppendDecimal(out, kChartHeight);
    *out += "\" alt=\"Usage chart of the day ring\"></p>\n";
  }
  AppendForecasts(out, settings, outcome);
  AppendAlerts(out, outcome.Outlook);
  *out += "<h2>Daily averages</h2>\n";
  // The drawing ends on the day of the measurement time, not on the today passed to
  // WriteStatusPage.
  AppendAverageDrawing(out, history, DayNumber(pass.Measured));
  *out += "</body>\n</html>\n";
}

bool WriteStatusPage(PublishedFile& file, tLog& log, const std::string& dir,
                     const tSettings& settings, const UsageHistory& history,
                     const PassOutcome& outcome, int64_t today, std::string_view overview) {
  // One buffer serves the whole process, so calls must not overlap.
  static std::string page;  // kept, so that later passes reuse its storage
  BuildStatusPage(settings, history, outcome, &page, overview);
  // An empty PageFile falls back to index.html. A PageFile starting with '/' is taken as a full
  // path, and dir is ignored.
  return file.Write(log, dir, settings.PageFile.empty() ? kStatusPageFileName : settings.PageFile,
                    page, today);
}

}  // namespace kelvra
