/*
 * Checks the status page a pass writes as index.html and the page BuildStatusPage builds. The
 * tests cover the figures table, the chart image, the forecast and alert lists worded as the log
 * lines, and the SVG of daily averages with its gaps. They also cover the escaping of every quoted
 * text and the replacing of the file, which refuses a symbolic link and logs a failure once a day
 * until a write succeeds. Count and Element cut out the parts of the page that each test then
 * searches.
 */
#include "publish/status_page.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "history/history_store.h"
#include "identity/global_settings.h"
#include "settings/settings.h"
#include "tests/fixtures/outlook_test_support.h"

namespace kelvra {
namespace {

using testing_support::OutlookTest;

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  // Counts overlapping matches too, since each search resumes one character after the last hit.
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The text between the first "<tag" with this id and the next "</tag>".
std::string Element(const std::string& page, const std::string& tag, const std::string& id) {
  const size_t start = page.find("<" + tag + " id=\"" + id + "\"");
  if (start == std::string::npos) return {};
  // Without a closing tag the rest of the page is returned; without the start tag, an empty
  // string.
  const size_t end = page.find("</" + tag + ">", start);
  return page.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

class StatusPageTest : public OutlookTest {
 protected:
  void SetUp() override {
    OutlookTest::SetUp();
    settings().StatusPage = true;
    // Every pass in these tests writes the page with the chart named KELVRA.JPG.
    settings().JpgFile = "KELVRA.JPG";
  }

  // Six ring figures before 15:40 (slot 188) growing 10^8 a slot.
  void SeedRing(int64_t last) {
    std::string ring;
    for (int slot = 182; slot <= 187; ++slot)
      ring += std::to_string(slot) + "-" + std::to_string(last - (187 - slot) * 100000000) + "\r\n";
    WriteProgramFile("C.log", ring);
  }
};

TEST_F(StatusPageTest, PageShowsFiguresChartForecastsAlertsAndTheAveragesWithGaps) {
  settings().AlertPercent = 90;
  settings().ForecastDays = 14;
  settings().AlertDays = 60;
  settings().ForecastHours = 1;
  settings().AlertHours = 24;
  // 18 April 2017 is day 42843. Days 42838 to 42840, then a gap, then 42842.
  WriteProgramFile("C.avg",
                   "42838-44,400,000,000\r\n42839-44,500,000,000\r\n42840-44,600,000,000\r\n"
                   "42842-44,800,000,000\r\n");
  SeedRing(45110887168);
  SetDisk(49678925824, 45210887168);
  PassAt(2017, 4, 18, 15, 38, 2);

  const std::string page = ReadProgramFile("index.html");
  EXPECT_EQ(page.rfind("<!DOCTYPE html>\n", 0), 0u);
  EXPECT_NE(page.find("<h1 id=\"title\">KELVRA</h1>"), std::string::npos);
  EXPECT_NE(page.find("<p id=\"checked\">Drive 'C' on SRV1, checked at 18/04/2017 "
                      "15:38:02.</p>"),
            std::string::npos);
  const std::string figures = Element(page, "table", "figures");
  for (const char* cell : {"<th>Used</th><td title=\"45,210,887,168 bytes\">42.1 GiB</td>",
                           "<th>Size</th><td title=\"49,678,925,824 bytes\">46.3 GiB</td>",
                           "<th>Free</th><td title=\"4,468,038,656 bytes\">4.2 GiB</td>",
                           "<th>Used share</th><td>91%</td>"})
    EXPECT_NE(figures.find(cell), std::string::npos) << cell << "\n" << figures;
  EXPECT_NE(page.find("<img id=\"chart\" src=\"KELVRA.JPG\" width=\"500\" height=\"135\""),
            std::string::npos);

  // The forecasts and alerts read as their log lines do.
  std::vector<std::string> logged = TakeLogged({"60100", "60101", "30100", "30101", "30104"});
  ASSERT_EQ(logged.size(), 5u) << page;
  const std::string forecasts = Element(page, "ul", "forecasts");
  const std::string alerts = Element(page, "ul", "alerts");
  for (const std::string& line : logged) {
    // Drops the five-digit code and its ": ", leaving the text alone.
    std::string text = line.substr(7);
    std::string escaped;
    AppendHtmlEscaped(&escaped, text);
    // Codes starting with '6' belong to the forecast list, all others to the alerts.
    const std::string& where = line[0] == '6' ? forecasts : alerts;
    // This line's text is checked against its own page wording just below.
    if (line.rfind("30100", 0) == 0) continue;  // worded apart below
    EXPECT_NE(where.find(escaped), std::string::npos) << escaped << "\n" << where;
  }
  EXPECT_NE(alerts.find("<li class=\"alert\">Drive &#39;C&#39; on SRV1 is 91% full (alert at "
                        "90%).</li>"),
            std::string::npos)
      << alerts;
  // Three alerts, one for each logged code starting with '3'.
  EXPECT_EQ(Count(alerts, "<li"), 3u);

  // Five days drawn (today's average included): dots for each, and a line
  // in two pieces around the missing day 42841.
  const std::string svg = Element(page, "svg", "averages");
  // Five dots: days 42838 to 42840, 42842, and today 42843.
  EXPECT_EQ(Count(svg, "<circle"), 5u);
  const size_t d = svg.find(" d=\"");
  ASSERT_NE(d, std::string::npos);
  const std::string path = svg.substr(d + 4, svg.find('"', d + 4) - d - 4);
  // One "M" starts each piece: 42838 to 42840 draws an M and two L, and 42842 to today an M and
  // one L, so 2 M and 3 L.
  EXPECT_EQ(Count(path, "M"), 2u) << path;
  EXPECT_EQ(Count(path, "L"), 3u) << path;
  // Dates along the bottom (the first of the 288 days and today) and sizes.
  EXPECT_NE(svg.find(">18/04/2017</text>"), std::string::npos);
  EXPECT_NE(svg.find(">05/07/2016</text>"), std::string::npos);
  // Today's average is the mean of the ring's seven figures.
  EXPECT_NE(svg.find(">44,910,887,168</text>"), std::string::npos);
  EXPECT_NE(svg.find(">44,400,000,000</text>"), std::string::npos);
  // Nothing on the page runs a script or fetches from outside.
  for (const char* outside : {"<script", "https://", "src=\"/", "url("})
    EXPECT_EQ(page.find(outside), std::string::npos) << outside;
  // The only address is the SVG namespace name, which is never fetched.
  EXPECT_EQ(Count(page, "://"), 1u);
}

TEST_F(StatusPageTest, QuotedTextsStayTextAndTheChartNameIsAUrl) {
  settings().Title = "<script>alert(\"t\")</script> & 'q'";
  GlobalSettings.HostName = "h<b>&\"'\r\n";
  settings().JpgFile = "my chart#1?.jpg";
  settings().ForecastHours = 1;
  // An outcome with only a drive and a time is unmeasured, so the page says the drive could not be
  // queried and the hourly forecast says why it is missing.
  PassOutcome outcome;
  outcome.Figures.Drive = "C";
  outcome.Figures.Measured = EncodeDateTime(2017, 4, 18, 15, 38, 2);
  outcome.Outlook.Hourly.On = true;
  std::string page;
  BuildStatusPage(settings(), drive().History, outcome, &page);
  EXPECT_EQ(page.find("<script"), std::string::npos);
  EXPECT_EQ(page.find("<b>"), std::string::npos);
  EXPECT_EQ(page.find('\r'), std::string::npos);
  EXPECT_NE(page.find("<h1 id=\"title\">&lt;script&gt;alert(&quot;t&quot;)&lt;/script&gt; "
                      "&amp; &#39;q&#39;</h1>"),
            std::string::npos);
  EXPECT_NE(page.find(" on h&lt;b&gt;&amp;&quot;&#39;??, checked at"), std::string::npos);
  // The chart's file name is percent-encoded in the src attribute.
  EXPECT_NE(page.find("src=\"my%20chart%231%3F.jpg\""), std::string::npos);
  EXPECT_NE(page.find("<p id=\"figures\">The drive could not be queried.</p>"), std::string::npos);
  EXPECT_NE(page.find(">No daily average recorded yet.</text>"), std::string::npos);
  EXPECT_NE(page.find("<li>No hourly forecast: the drive could not be queried.</li>"),
            std::string::npos);

  // A buffer used before is cleared, not appended to.
  const std::string first = page;
  // The second build into the same string must give the same page.
  BuildStatusPage(settings(), drive().History, outcome, &page);
  EXPECT_EQ(page, first);
}

TEST_F(StatusPageTest, PageReplacesTheFileNeverThroughALinkAndAFailureIsLoggedOnceADay) {
  WriteProgramFile("secret", "keep");
  // A symbolic link stands where the page goes.
  ASSERT_EQ(::symlink("secret", ProgramPath("index.html").c_str()), 0);
  SetDisk(1000, 500);
  // The line says why: what stands in the page's place, or the system's
  // text for the failed write.
  const std::string failure =
      "30105: [Function=DiskSpaceLib.WriteStatusPage][File=index.html][Error=cannot be "
      "written: a symbolic link stands in its place][Note=The check goes on]";
  const std::string disk_full =
      "30105: [Function=DiskSpaceLib.WriteStatusPage][File=index.html][Error=cannot be "
      "written: No space left on device][Note=The check goes on]";
  PassAt(2017, 4, 18, 10, 0);
  EXPECT_EQ(TakeLogged({"30105", "50001"}).back(), failure);
  // A second failure on the same day is not logged; on the next day it is logged again.
  PassAt(2017, 4, 18, 10, 5);
  EXPECT_EQ(TakeLogged({"30105"}), std::vector<std::string>{});
  PassAt(2017, 4, 19, 10, 0);
  EXPECT_EQ(TakeLogged({"30105"}), std::vector<std::string>{failure});
  // The linked file is never written through.
  EXPECT_EQ(ReadProgramFile("secret"), "keep");

  ASSERT_EQ(::unlink(ProgramPath("index.html").c_str()), 0);
  // With the link gone, the pass writes the page again, and a success logs nothing.
  PassAt(2017, 4, 19, 10, 5);
  EXPECT_NE(ReadProgramFile("index.html").find("500 bytes"), std::string::npos);
  EXPECT_EQ(TakeLogged({"30105"}), std::vector<std::string>{});
  // From here on, every replace of index.html fails with the injected error, whose system text the
  // log line carries.
  utc_env_.FailReplaces(testing_support::FaultInjectionEnv::kAlways, "index.html");
  PassAt(2017, 4, 19, 10, 10);  // failing again after a success is logged at once
  EXPECT_EQ(TakeLogged({"30105"}), std::vector<std::string>{disk_full});
}

}  // namespace
}  // namespace kelvra
