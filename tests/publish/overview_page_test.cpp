/*
 * Checks the overview of all drives in three ways: the order OverviewRowBefore puts rows in, how
 * BuildOverviewPage escapes text and encodes links, and how a pass in the program directory
 * gathers its own figures and each instance's summary file into overview.html. RowOf turns the
 * compact case tables into rows. OverviewPassTest plants instance directories under the program
 * path, each with a settings file and optionally a summary dated from the fake clock. The pass
 * tests depend on call order: summaries are written before PassAt runs, and later passes are timed
 * so that the same summaries turn stale.
 */
#include "publish/overview_page.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "identity/app_paths.h"
#include "identity/global_settings.h"
#include "pass/watched_drive.h"
#include "publish/status_page.h"
#include "settings/settings.h"
#include "tests/fixtures/outlook_test_support.h"

namespace kelvra {
namespace {

using testing_support::NewProcessDrive;

using testing_support::OutlookTest;

// A row as the case tables give it: the letter, then what the drive's
// summary says ('-' no summary, 's' stale, 'n' not measured, 'a' an alert
// holds, ' ' nothing of these) and its used percentage.
OverviewRow RowOf(char letter, char state, int64_t percent) {
  OverviewRow row;
  row.Drive = std::string(1, letter);
  row.HasSummary = state != '-';
  row.Stale = state == 's';
  row.Summary.Drive = row.Drive;
  // Both 'n' and '-' leave the summary unmeasured, so a row without a summary never counts as
  // measured; 's' and 'a' rows are measured, and only 's' sets Stale.
  row.Summary.Measured = state != 'n' && state != '-';
  row.Summary.Percent = percent;
  // Only 'a' gets an alert, a single "usage" one, which is enough for the row to count as
  // alerting.
  if (state == 'a') row.Summary.Alerts.push_back(SummaryAlert{"usage", "full"});
  return row;
}

// The cases pin the order: rows with no summary, unmeasured or stale come first, then rows with an
// alert, then the rest. Within a group the fuller drive leads, and equal percentages fall back to
// the letter, so 'E', 'C' and 'D' at 50% sort to "CDE".
TEST(OverviewPage, RowsStandWorstFirst) {
  struct Row {
    char letter, state;
    int64_t percent;
  };
  const struct {
    const char* what;
    std::vector<Row> rows;
    const char* order;
  } cases[] = {
      {"by percentage, highest first", {{'C', ' ', 50}, {'D', ' ', 90}, {'E', ' ', 70}}, "DEC"},
      {"ties by letter", {{'E', ' ', 50}, {'C', ' ', 50}, {'D', ' ', 50}}, "CDE"},
      {"an alert before a fuller drive", {{'C', ' ', 95}, {'D', 'a', 10}}, "DC"},
      {"alerts among themselves by percentage", {{'C', 'a', 10}, {'D', 'a', 95}}, "DC"},
      {"stale before an alert", {{'C', 'a', 99}, {'D', 's', 10}}, "DC"},
      {"not measured before an alert", {{'C', 'a', 99}, {'F', 'n', 0}}, "FC"},
      {"no summary before all", {{'C', 'a', 99}, {'G', '-', 0}, {'D', ' ', 1}}, "GCD"},
      {"the unusable ones by letter",
       {{'H', '-', 0}, {'D', 'n', 0}, {'E', 's', 0}, {'C', ' ', 100}},
       "DEHC"},
      {"stale ones by percentage", {{'C', 's', 10}, {'D', 's', 90}}, "DC"},
  };
  for (const auto& c : cases) {
    std::vector<OverviewRow> rows;
    for (const Row& r : c.rows) rows.push_back(RowOf(r.letter, r.state, r.percent));
    // OverviewRowBefore serves as std::sort's less-than, so it must give a strict weak order; the
    // sorted letters are joined into one string to compare with the case's expected order.
    std::sort(rows.begin(), rows.end(), OverviewRowBefore);
    std::string order;
    for (const OverviewRow& row : rows) order += row.Drive;
    EXPECT_EQ(order, c.order) << c.what;
  }
}

TEST(OverviewPage, EveryTextIsEscapedAndEveryLinkEncoded) {
  // HostName is global state, so it is reset here and again at the end to keep the hostile host
  // out of other tests.
  ResetGlobalSettingsForTesting();
  const std::string title = "<script>x</script>";
  GlobalSettings.HostName = "h&\"'";
  // 250% is above any real figure; the page still prints it, but the bar's width stops at 100%.
  OverviewRow row = RowOf('D', 'a', 250);
  row.Summary.Title = "\"><img src=x>";
  row.Summary.MountPoint = "/srv/<i>";
  row.Summary.CheckedText = "18/04/2017 15:40:00";
  // Sizes show as GiB with one decimal and the exact bytes in the title: 45210887168 / 1073741824
  // is 42.105, shown as 42.1 GiB, and 4468038656 gives 4.16, shown as 4.2.
  row.Summary.Used = 45210887168;
  row.Summary.Size = 49678925824;
  row.Summary.Free = 4468038656;
  row.Summary.Forecasts = {"fills <soon> & 'then'"};
  row.Summary.Alerts = {{"usage", "<b>full</b>"}};
  row.Link = "d/";
  // AppendUrlPath percent-encodes only the name it adds, and the "d/" already in the link stays:
  // space, '?', '#', '"' and '<' become %20, %3F, %23, %22 and %3C.
  AppendUrlPath(&row.Link, "a page?#\"<.html");
  // A row with a Problem and no summary is drawn as its letter plus one cell of problem text
  // spanning the eight columns.
  OverviewRow broken = RowOf('E', '-', 0);
  broken.Problem = "the summary 'e/kelvra.status' cannot be used: <&>";
  std::string page;
  BuildOverviewPage(title, {broken, row}, EncodeDateTime(2017, 4, 18, 15, 41, 0), &page);
  // The title joins the page title and the host name, and each text has &, <, >, quotes and
  // apostrophes turned into entities.
  for (const char* part : {
           "<title>&lt;script&gt;x&lt;/script&gt;: all drives on h&amp;&quot;&#39;</title>",
           "<meta http-equiv=\"refresh\" content=\"300\">",
           "<a href=\"d/a%20page%3F%23%22%3C.html\" title=\"&quot;&gt;&lt;img src=x&gt;\">D</a>",
           "<td>/srv/&lt;i&gt;</td>",
           "<td title=\"45,210,887,168 bytes\">42.1 GiB</td>",
           "<td title=\"49,678,925,824 bytes\">46.3 GiB</td>",
           "<td title=\"4,468,038,656 bytes\">4.2 GiB</td>",
           // The bar stops at its end whatever the figure says.
           "250% <span class=\"bar\"><span style=\"width:100%\"></span></span>",
           "<li>fills &lt;soon&gt; &amp; &#39;then&#39;</li>",
           "<li class=\"alert\">&lt;b&gt;full&lt;/b&gt;</li>",
           "<th>E</th><td class=\"problem\" colspan=\"8\">the summary &#39;e/kelvra.status&#39; "
           "cannot be used: &lt;&amp;&gt;</td>",
       })
    EXPECT_NE(page.find(part), std::string::npos) << part << "\n" << page;
  // No raw markup from the texts and no outside address may appear anywhere in the page.
  for (const char* outside : {"<script", "<img", "<b>", "<i>", "https://", "url(", " src=\""})
    EXPECT_EQ(page.find(outside), std::string::npos) << outside;
  // The problem row is the worst: it comes first.
  EXPECT_LT(page.find("<th>E</th>"), page.find(">D</a>"));
  ResetGlobalSettingsForTesting();
}

// Turns the status page on for every pass; TearDown clears the instance-directory flag a test may
// have set before the base fixture tears down.
class OverviewPassTest : public OutlookTest {
 protected:
  void SetUp() override {
    OutlookTest::SetUp();
    settings().StatusPage = true;
  }
  void TearDown() override {
    SetInstanceDirectory(false);
    OutlookTest::TearDown();
  }

  // An instance directory with settings and, unless summary is empty, a
  // summary of a check a minute before the fake clock's now.
  void AddInstance(char letter, int64_t percent, const std::string& alert) {
    const std::string dir(1, letter);
    std::filesystem::create_directory(ProgramPath(dir));
    // The directory's lower-case letter gives the drive's upper-case one: 'd' - 'a' + 'A' is 'D'.
    const std::string drive(1, static_cast<char>(letter - 'a' + 'A'));
    // The settings file naming the drive is what makes the directory an instance; a directory
    // without one is skipped, as "g" shows below.
    WriteProgramFile(dir + "/Kelvra.dat", "Drive:" + drive + "\r\n");
    // A negative percentage leaves the instance with settings only, which the overview shows as a
    // problem row.
    if (percent < 0) return;
    PageSummary s;
    s.Drive = drive;
    s.MountPoint = "/srv/" + dir;
    // Dated a minute before the fake clock's current time, so the summary is fresh at a pass soon
    // after and stale once ten minutes have gone by.
    s.CheckedUnixMs = env_.UnixTimeMs() - 60000;
    s.CheckedText = "checked-" + dir;
    s.Measured = true;
    s.Size = 1000;
    // Size is fixed at 1000 bytes, so the used bytes follow the percentage: 70 gives Used 700 and
    // Free 300.
    s.Used = percent * 10;
    s.Free = s.Size - s.Used;
    s.Percent = percent;
    s.PageName = "index.html";
    if (!alert.empty()) s.Alerts.push_back(SummaryAlert{"usage", alert});
    WriteProgramFile(dir + "/kelvra.status", PageSummaryText(s));
  }
};

// The program directory's service lists its own drive from its pass and
// each instance from its summary, worst first, and links both ways.
TEST_F(OverviewPassTest, PassWritesTheOverviewWhenAnInstanceHasASummary) {
  SetDisk(1000, 500);
  // The only instance has no summary yet, so no overview is written and the page gets no link to
  // one.
  AddInstance('e', -1, "");  // settings, no summary yet
  env_.SetNow(2017, 4, 18, 15, 40);
  PassAt(2017, 4, 18, 15, 40);
  EXPECT_FALSE(ProgramFileExists("overview.html"));
  EXPECT_EQ(ReadProgramFile("index.html").find("overview.html"), std::string::npos);

  AddInstance('d', 70, "");
  AddInstance('f', 20, "Drive 'F' <is> full");
  std::filesystem::create_directory(ProgramPath("g"));  // neither settings nor ring: no instance
  PassAt(2017, 4, 18, 15, 45);
  const std::string overview = ReadProgramFile("overview.html");
  ASSERT_FALSE(overview.empty());
  EXPECT_NE(ReadProgramFile("index.html")
                .find("<p id=\"overview\"><a href=\"overview.html\">All drives of this "
                      "machine</a></p>"),
            std::string::npos);
  // Expected order: E has no summary and leads, F carries an alert, D is 70% full, and the program
  // directory's own C at 50% comes last, linked to its own index.html.
  const size_t e = overview.find("<th>E</th><td class=\"problem\"");
  const size_t f = overview.find("<a href=\"f/index.html\">F</a>");
  const size_t d = overview.find("<a href=\"d/index.html\">D</a>");
  const size_t c = overview.find("<a href=\"index.html\" title=\"KELVRA\">C</a>");
  ASSERT_NE(e, std::string::npos) << overview;
  ASSERT_NE(f, std::string::npos) << overview;
  ASSERT_NE(d, std::string::npos) << overview;
  ASSERT_NE(c, std::string::npos) << overview;
  EXPECT_LT(e, f);
  EXPECT_LT(f, d);
  EXPECT_LT(d, c);
  EXPECT_EQ(overview.find("<th>G"), std::string::npos);
  EXPECT_NE(overview.find("<li class=\"alert\">Drive &#39;F&#39; &lt;is&gt; full</li>"),
            std::string::npos);
  EXPECT_NE(overview.find("<td>/srv/d</td>"), std::string::npos);
  EXPECT_NE(overview.find("<td>checked-d</td>"), std::string::npos);
  // The own drive's row shows the time of this pass rather than a summary's text.
  EXPECT_NE(overview.find("<td>18/04/2017 15:45:00</td>"), std::string::npos) << overview;

  // Twenty minutes on, the instances' summaries are stale: they go first,
  // still with their figures.
  PassAt(2017, 4, 18, 16, 5);
  // At 16:05 the instances' summaries, checked at 15:39, are 26 minutes old, past the ten-minute
  // limit the row quotes.
  const std::string later = ReadProgramFile("overview.html");
  EXPECT_NE(later.find("<td>checked-d (stale: older than 10 minutes, checks have stopped)</td>"),
            std::string::npos)
      << later;
  EXPECT_LT(later.find(">D</a>"), later.find(">C</a>"));

  // A pass for another drive named on the command line leaves the
  // overview to the configured drive's service.
  const std::string before = ReadProgramFile("overview.html");
  drive_ = NewProcessDrive(drive(), "h", false);
  PassAt(2017, 4, 18, 16, 10);
  // That pass writes its own H.status but leaves overview.html exactly as it was.
  EXPECT_EQ(ReadProgramFile("overview.html"), before);
  EXPECT_TRUE(ProgramFileExists("H.status"));
}

TEST_F(OverviewPassTest, AnInstancePageLinksTheOverviewAboveItOnlyWhenItIsThere) {
  SetDisk(1000, 500);
  std::filesystem::create_directory(ProgramPath("d"));
  // Runs from inside the instance directory, with the instance flag set, as a service started
  // there would.
  ASSERT_EQ(::chdir(ProgramPath("d").c_str()), 0);
  SetInstanceDirectory(true);
  // The drive of a service started in the instance directory.
  drive_ = NewProcessDrive(drive(), "", true);
  settings().Drive = "D";
  PassAt(2017, 4, 18, 15, 40);
  // There is no overview.html in the parent yet, so the instance page carries no link.
  EXPECT_EQ(ReadProgramFile("d/index.html").find("overview.html"), std::string::npos);
  EXPECT_TRUE(ProgramFileExists("d/kelvra.status"));
  EXPECT_FALSE(ProgramFileExists("d/overview.html"));

  // Any file at the parent's overview.html is enough for the next pass to link it, one level up.
  WriteProgramFile("overview.html", "<!DOCTYPE html>\n");
  PassAt(2017, 4, 18, 15, 45);
  EXPECT_NE(ReadProgramFile("d/index.html").find("<a href=\"../overview.html\">"),
            std::string::npos);
  // An instance never writes an overview of its own.
  EXPECT_FALSE(ProgramFileExists("d/overview.html"));
}

}  // namespace
}  // namespace kelvra
