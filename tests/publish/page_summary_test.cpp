/*
 * Checks the summary file each pass writes beside its status page, which the overview reads back.
 * PageSummaryText writes one "Key:value" line per field, each ending in CRLF, and turns control
 * characters into '?'. ParsePageSummary accepts only text of exactly that shape and otherwise
 * leaves its output untouched. The pass tests check when and where the file is written. The last
 * test plants each kind of bad file in an instance directory and reads it through
 * FindInstanceDirectories and InstanceOverviewRow, which must turn a file it cannot use into a row
 * that names the reason.
 */
#include "publish/page_summary.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "identity/global_settings.h"
#include "pass/watched_drive.h"
#include "publish/overview_page.h"
#include "settings/settings.h"
#include "tests/fixtures/outlook_test_support.h"

namespace kelvra {
namespace {

using testing_support::NewProcessDrive;

using testing_support::OutlookTest;

// Writes the bytes as given, with no newline translation; if the open fails, the ASSERT returns
// from this helper only and the calling test goes on.
void WriteText(const std::string& path, const std::string& text) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

// Each text carries what a forged file line would need, a CR or LF followed by a key such as
// "Drive:Z", "Percent:1" or "Alert:usage,forged", plus markup that the summary keeps as it is.
PageSummary HostileSummary() {
  PageSummary s;
  s.Drive = "D";
  s.Title = "<b>T</b> & 'q'\r\nDrive:Z";
  s.MountPoint = "/srv/a\nb";
  s.CheckedUnixMs = 1492530000000;
  s.CheckedText = "18/04/2017 15:40:00";
  s.Measured = true;
  s.Used = 45210887168;
  s.Size = 49678925824;
  s.Free = 4468038656;
  s.Percent = 91;
  s.PageName = "my page?.html";
  s.Forecasts = {"Drive 'D' fills on 01/05/2017.\r\nAlert:usage,forged", "second <forecast>"};
  s.Alerts = {{"usage", "Drive 'D' is 91% full\nPercent:1"}, {"hourly", "full at <10:00> & soon"}};
  return s;
}

// Control characters become '?', so a text cannot start a line of its own.
TEST(PageSummary, RoundTripKeepsEveryFigureAndTextOnItsOwnLine) {
  const PageSummary hostile = HostileSummary();
  const std::string text = PageSummaryText(hostile);
  EXPECT_EQ(text.rfind("Drive:D\r\nTitle:<b>T</b> & 'q'??Drive:Z\r\nMount:/srv/a?b\r\n"
                       "Checked:1492530000000\r\nCheckedText:18/04/2017 15:40:00\r\n"
                       "Used:45210887168\r\nSize:49678925824\r\nFree:4468038656\r\nPercent:91\r\n"
                       "Page:my page?.html\r\n",
                       0),
            0u)
      << text;
  // Only the control characters change on the way through; markup, apostrophes and the '?' in the
  // page name come back unchanged.
  PageSummary expected = hostile;
  expected.Title = "<b>T</b> & 'q'??Drive:Z";
  expected.MountPoint = "/srv/a?b";
  expected.Forecasts[0] = "Drive 'D' fills on 01/05/2017.??Alert:usage,forged";
  expected.Alerts[0].Text = "Drive 'D' is 91% full?Percent:1";
  PageSummary parsed;
  ASSERT_TRUE(ParsePageSummary(text, &parsed)) << text;
  EXPECT_EQ(parsed, expected);

  // A default summary is unmeasured: its four figures are written as '-' and it parses back equal,
  // so Measured false survives the round trip.
  PageSummary unmeasured;
  unmeasured.Drive = "E";
  unmeasured.PageName = "index.html";
  const std::string dashes = PageSummaryText(unmeasured);
  EXPECT_NE(dashes.find("Used:-\r\nSize:-\r\nFree:-\r\nPercent:-\r\n"), std::string::npos);
  ASSERT_TRUE(ParsePageSummary(dashes, &parsed));
  EXPECT_EQ(parsed, unmeasured);
}

// Each case is the good text with one change; every one must fail and leave the target as it was.
TEST(PageSummary, TextsTheServiceDidNotWriteAreRefusedWhole) {
  const std::string good = PageSummaryText(HostileSummary());
  // Replaces only the first occurrence of from, which each case's text is chosen to contain.
  const auto replaced = [&good](const std::string& from, const std::string& to) {
    std::string text = good;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  // The cases set the rules. Each line ends in CRLF, and each key is known, given once and never
  // left out. The page name is not empty and the drive is one upper-case letter. The four figures
  // are either all numbers that fit in 64 bits or all '-', and the checked time is a number. An
  // alert has a name from a fixed set before its comma. A third forecast, a fourth alert and a
  // 3000-character text are all refused.
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"cut short", good.substr(0, good.size() - 1)},
      {"cut in a line", good.substr(0, good.find("Percent:") + 5)},
      {"unknown key", good + "Colour:red\r\n"},
      {"a line without a key", good + "plain\r\n"},
      {"a line twice", good + "Drive:D\r\n"},
      {"a line missing", replaced("Page:my page?.html\r\n", "")},
      {"an empty page name", replaced("Page:my page?.html", "Page:")},
      {"a lower-case drive", replaced("Drive:D", "Drive:d")},
      {"two letters", replaced("Drive:D", "Drive:DE")},
      {"a figure that is no number", replaced("Used:45210887168", "Used:45 GiB")},
      {"a figure too large", replaced("Used:45210887168", "Used:99999999999999999999")},
      {"three figures of four", replaced("Free:4468038656", "Free:-")},
      {"no checked time", replaced("Checked:1492530000000", "Checked:-")},
      {"an alert without a name", good + "Alert:just text\r\n"},
      {"an alert of another name", good + "Alert:disk,text\r\n"},
      {"a fourth alert", good + "Alert:fill,a\r\nAlert:usage,b\r\n"},
      {"a third forecast", good + "Forecast:more\r\n"},
      {"an overlong text", good + "Alert:fill," + std::string(3000, 'x') + "\r\n"},
  };
  // The target starts filled, so a refused text must not leave half a parse behind: the caller
  // keeps what it had.
  const PageSummary untouched = HostileSummary();
  for (const auto& c : cases) {
    PageSummary parsed = untouched;
    EXPECT_FALSE(ParsePageSummary(c.text, &parsed)) << c.what;
    EXPECT_EQ(parsed, untouched) << c.what;
  }
}

// A 90% alert and a one-hour forecast window make the 91% full disk below raise the usage alert
// and leave the hourly forecast with too few figures.
class PageSummaryPassTest : public OutlookTest {
 protected:
  void SetUp() override {
    OutlookTest::SetUp();
    settings().AlertPercent = 90;
    settings().ForecastHours = 1;
  }
};

// Written from the pass's outcome beside the page, named after the drive
// for another drive; nothing without the status page.
TEST_F(PageSummaryPassTest, PassWritesItsSummaryOnlyWithTheStatusPage) {
  // 45210887168 of 49678925824 bytes used is 91.0%, over the 90% alert.
  SetDisk(49678925824, 45210887168);
  PassAt(2017, 4, 18, 15, 38, 2);
  // With the status page off, no summary is written.
  EXPECT_FALSE(ProgramFileExists("kelvra.status"));

  settings().StatusPage = true;
  settings().Title = "Main <disk>\r\n";
  PassAt(2017, 4, 18, 15, 43, 2);
  PageSummary summary;
  std::string why;
  ASSERT_EQ(ReadPageSummaryFile("kelvra.status", &summary, &why), SummaryRead::kRead) << why;
  EXPECT_EQ(summary.Drive, "C");
  EXPECT_EQ(summary.Title, "Main <disk>??");
  EXPECT_EQ(summary.MountPoint, "/");
  // This is 182000 ms after the hostile summary's 1492530000000, matching the 3 minutes 2 seconds
  // between its 15:40:00 and 15:43:02.
  EXPECT_EQ(summary.CheckedUnixMs, 1492530182000);
  EXPECT_EQ(summary.CheckedText, "18/04/2017 15:43:02");
  EXPECT_TRUE(summary.Measured);
  EXPECT_EQ(summary.Used, 45210887168);
  EXPECT_EQ(summary.Size, 49678925824);
  EXPECT_EQ(summary.Free, 4468038656);
  EXPECT_EQ(summary.Percent, 91);
  EXPECT_EQ(summary.PageName, "index.html");
  // The texts are those the page shows and the log has.
  const std::string page = ReadProgramFile("index.html");
  ASSERT_EQ(summary.Forecasts.size(), 1u);
  EXPECT_NE(page.find("<li>The hourly forecast needs at least 6 figures of the last 1 hours.</li>"),
            std::string::npos);
  // The summary carries the same forecast and alert texts the page lists, plain here and escaped
  // on the page.
  EXPECT_EQ(summary.Forecasts[0],
            "The hourly forecast needs at least 6 figures of the last 1 hours.");
  ASSERT_EQ(summary.Alerts.size(), 1u);
  EXPECT_EQ(summary.Alerts[0].Name, "usage");
  EXPECT_EQ(summary.Alerts[0].Text, "Drive 'C' on SRV1 is 91% full (alert at 90%).");
  EXPECT_NE(page.find("<li class=\"alert\">Drive &#39;C&#39; on SRV1 is 91% full (alert at "
                      "90%).</li>"),
            std::string::npos);

  drive_ = NewProcessDrive(drive(), "d", false);  // another drive named on the command line
  PassAt(2017, 4, 18, 15, 48, 2);
  // For another drive, the file and page take that drive's letter: D.status and D.html.
  ASSERT_EQ(ReadPageSummaryFile("D.status", &summary, &why), SummaryRead::kRead) << why;
  EXPECT_EQ(summary.Drive, "D");
  EXPECT_EQ(summary.PageName, "D.html");
}

// A symbolic link at kelvra.status pointing at another file must be refused, not followed.
TEST_F(PageSummaryPassTest, SummaryIsNeverWrittenThroughALink) {
  settings().StatusPage = true;
  WriteProgramFile("secret", "keep");
  ASSERT_EQ(::symlink("secret", ProgramPath("kelvra.status").c_str()), 0);
  SetDisk(1000, 500);
  PassAt(2017, 4, 18, 10, 0);
  // The target keeps its content, the refusal is logged once with its reason, and the pass still
  // writes its page.
  EXPECT_EQ(ReadProgramFile("secret"), "keep");
  EXPECT_EQ(TakeLogged({"30105"}),
            std::vector<std::string>{
                "30105: [Function=DiskSpaceLib.WritePageSummary][File=kelvra.status][Error=cannot "
                "be written: a symbolic link stands in its place][Note=The check goes on]"});
  EXPECT_TRUE(ProgramFileExists("index.html"));
}

// What stands at an instance's summary: a row that says why, never a
// figure read through a link, another name or from a file too large.
TEST_F(OutlookTest, InstanceSummariesThatCannotBeUsedBecomeRowsThatSaySo) {
  // Now is fixed for every case; the fresh summary is a minute old, and with_checked varies only
  // its checked time.
  env_.SetNow(2017, 4, 18, 15, 40);
  const int64_t now_ms = env_.UnixTimeMs();
  PageSummary fresh;
  fresh.Drive = "D";
  fresh.CheckedUnixMs = now_ms - 60000;
  fresh.CheckedText = "18/04/2017 15:39:00";
  fresh.Measured = true;
  fresh.Used = 5;
  fresh.Size = 10;
  fresh.Free = 5;
  fresh.Percent = 50;
  fresh.PageName = "index.html";
  const std::string fresh_text = PageSummaryText(fresh);
  const auto with_checked = [&fresh](int64_t ms) {
    PageSummary s = fresh;
    s.CheckedUnixMs = ms;
    return PageSummaryText(s);
  };
  // found says whether a file stood in the summary's place, has_summary whether it could be used,
  // and problem gives part of the row's text when it could not.
  struct Case {
    const char* what;
    void (*plant)(const std::string& dir, const std::string& text);
    std::string text;
    bool found;
    bool has_summary;
    bool stale;
    const char* problem;  // the row's words, in part
  };
  // 660000 ms is 11 minutes, and a summary that far behind or ahead of now counts as stale yet
  // keeps its figures. So do the int64 extremes, whose distance from now would overflow a plain
  // subtraction.
  const Case cases[] = {
      {"fresh",
       [](const std::string& d, const std::string& t) { WriteText(d + "kelvra.status", t); },
       fresh_text, true, true, false, ""},
      {"named after its drive",
       [](const std::string& d, const std::string& t) { WriteText(d + "D.status", t); }, fresh_text,
       true, true, false, ""},
      {"checked 11 minutes ago",
       [](const std::string& d, const std::string& t) { WriteText(d + "kelvra.status", t); },
       with_checked(now_ms - 660000), true, true, true, ""},
      {"checked 11 minutes ahead",
       [](const std::string& d, const std::string& t) { WriteText(d + "kelvra.status", t); },
       with_checked(now_ms + 660000), true, true, true, ""},
      // Moments no clock shows: stale, and no overflow working out the age.
      {"checked at the first moment a figure holds",
       [](const std::string& d, const std::string& t) { WriteText(d + "kelvra.status", t); },
       with_checked(std::numeric_limits<int64_t>::min()), true, true, true, ""},
      {"checked at the last moment a figure holds",
       [](const std::string& d, const std::string& t) { WriteText(d + "kelvra.status", t); },
       with_checked(std::numeric_limits<int64_t>::max()), true, true, true, ""},
      {"missing", [](const std::string&, const std::string&) {}, fresh_text, false, false, false,
       "no summary of its page"},
      {"a symbolic link",
       [](const std::string& d, const std::string& t) {
         WriteText(d + "elsewhere", t);
         // The figures sit in another file reached through the link, and the link itself is what
         // gets refused.
         ASSERT_EQ(::symlink("elsewhere", (d + "kelvra.status").c_str()), 0);
       },
       fresh_text, true, false, false,
       "the summary d/kelvra.status is refused: a symbolic link stands in its place"},
      {"a hard link",
       [](const std::string& d, const std::string& t) {
         WriteText(d + "elsewhere", t);
         // A hard link gives kelvra.status a second name; the file is refused even though its text
         // is good.
         ASSERT_EQ(::link((d + "elsewhere").c_str(), (d + "kelvra.status").c_str()), 0);
       },
       fresh_text, true, false, false, "the summary d/kelvra.status is refused: "},
      {"oversized",
       [](const std::string& d, const std::string& t) {
         // Appending a 20000-character forecast pushes the file past 16384 bytes.
         WriteText(d + "kelvra.status", t + "Forecast:" + std::string(20000, 'x') + "\r\n");
       },
       fresh_text, true, false, false,
       "the summary d/kelvra.status is refused: it is larger than 16384 bytes"},
      {"broken",
       [](const std::string& d, const std::string& t) {
         // Half the text ends in the middle of a line, which the parser refuses.
         WriteText(d + "kelvra.status", t.substr(0, t.size() / 2));
       },
       fresh_text, true, false, false,
       "the summary d/kelvra.status cannot be used: it is no summary this service wrote"},
      {"about another drive",
       [](const std::string& d, const std::string& t) {
         std::string text = t;
         // The text starts with its Drive line, as the round trip test shows, so its first seven
         // characters "Drive:D" become "Drive:E": a valid summary about a drive other than the one
         // the settings name.
         text.replace(0, 7, "Drive:E");
         WriteText(d + "kelvra.status", text);
       },
       fresh_text, true, false, false, "the summary d/kelvra.status is about drive E"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case rebuilds d from nothing, so links and files planted by an earlier case cannot leak
    // into the next.
    std::filesystem::remove_all(ProgramPath("d"));
    std::filesystem::create_directory(ProgramPath("d"));
    // The settings file names D, the drive every summary must match.
    WriteProgramFile("d/Kelvra.dat", "Drive:D\r\n");
    c.plant(ProgramPath("d/"), c.text);
    const std::vector<InstanceDirectory> instances = FindInstanceDirectories("");
    // Exactly one instance, d, is expected among the directories found.
    ASSERT_EQ(instances.size(), 1u);
    bool found = false;
    const OverviewRow row = InstanceOverviewRow(instances[0], now_ms, &found);
    EXPECT_EQ(row.Drive, "D");
    EXPECT_EQ(found, c.found);
    EXPECT_EQ(row.HasSummary, c.has_summary);
    EXPECT_EQ(row.Stale, c.stale);
    // A usable summary keeps its figures and links to the instance's page, which is the directory
    // plus its PageName.
    if (c.has_summary) {
      EXPECT_EQ(row.Summary.Drive, "D");
      EXPECT_EQ(row.Summary.Used, 5);
      EXPECT_EQ(row.Summary.Percent, 50);
      EXPECT_EQ(row.Link, "d/index.html");
    } else {
      // A refused or missing summary gives no link; only the problem text is shown.
      EXPECT_NE(row.Problem.find(c.problem), std::string::npos) << row.Problem;
      EXPECT_EQ(row.Link, "");
    }
  }
}

}  // namespace
}  // namespace kelvra
