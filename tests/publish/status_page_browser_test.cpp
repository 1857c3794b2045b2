// The status page rendered by a real browser: headless Chromium (Debian's
// chromium-headless-shell, else chromium) loads the page from disk inside a
// network namespace of its own, so it can reach nothing, and gives back its
// DOM and a screenshot.

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "identity/global_settings.h"
#include "settings/settings.h"
#include "tests/fixtures/jpeg_decoding.h"
#include "tests/fixtures/outlook_test_support.h"

namespace kelvra {
namespace {

using testing_support::OutlookTest;

// Standard output of a shell command, and whether it exited 0.
bool RunShell(const std::string& command, std::string* out) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  if (!pipe) return false;
  std::array<char, 65536> buffer;
  size_t n = 0;
  out->clear();
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe.get())) > 0)
    out->append(buffer.data(), n);
  return ::pclose(pipe.release()) == 0;
}

std::string FindBrowser() {
  std::string path;
  for (const char* name : {"chromium-headless-shell", "chromium"})
    if (RunShell(std::string("command -v ") + name + " 2>/dev/null", &path) && !path.empty())
      return path.substr(0, path.find('\n'));
  return {};
}

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class StatusPageBrowserTest : public OutlookTest {
 protected:
  void SetUp() override {
    OutlookTest::SetUp();
    browser_ = FindBrowser();
    if (browser_.empty())
      GTEST_SKIP() << "no Chromium: install the Debian package chromium-headless-shell";
    // Root makes a network namespace as it is; any other user needs a user
    // namespace first. Without one the browser is not started at all.
    isolate_ = ::geteuid() == 0 ? "unshare -n" : "unshare -r -n";
    std::string ignored;
    if (!RunShell(isolate_ + " true 2>/dev/null", &ignored))
      GTEST_SKIP() << "cannot make a network namespace here (" << isolate_ << ")";
    settings().StatusPage = true;
    settings().JpgFile = "KELVRA.JPG";
  }

  // Runs the browser on the program directory's page with the given mode
  // switches; its standard output.
  std::string Browse(const std::string& mode) {
    const std::string profile = ProgramPath("browser-profile-" + std::to_string(++runs_));
    const std::string command =
        "timeout 90 " + isolate_ + " '" + browser_ +
        "' --headless --no-sandbox --disable-gpu --no-first-run --disable-background-networking "
        "--disable-component-update --disable-sync --user-data-dir='" +
        profile + "' " + mode + " 'file://" + ProgramPath("index.html") + "' 2>/dev/null";
    std::string out;
    EXPECT_TRUE(RunShell(command, &out)) << command;
    return out;
  }

  // A day ring that draws a chart, a week of daily averages with one day
  // missing, and a pass at 15:38:02 on 18 April 2017 (day 42843).
  void PassWithHistory() {
    std::string ring;
    for (int slot = 100; slot <= 187; ++slot)
      ring += std::to_string(slot) + "-" + std::to_string(45000000000 + slot * 2000000) + "\r\n";
    WriteProgramFile("C.log", ring);
    WriteProgramFile("C.avg",
                     "42836-44,100,000,000\r\n42837-44,300,000,000\r\n42838-44,400,000,000\r\n"
                     "42839-44,500,000,000\r\n42841-44,800,000,000\r\n42842-44,900,000,000\r\n");
    SetDisk(49678925824, 45210887168);
    PassAt(2017, 4, 18, 15, 38, 2);
    ASSERT_TRUE(ProgramFileExists("index.html"));
    ASSERT_TRUE(ProgramFileExists("KELVRA.JPG"));
  }

  std::string browser_;
  std::string isolate_;
  int runs_ = 0;
};

TEST_F(StatusPageBrowserTest, DomHoldsTheFiguresChartAndDrawingAndTheScreenshotShowsThem) {
  settings().ForecastDays = 14;
  settings().ForecastHours = 2;
  PassWithHistory();

  const std::string dom = Browse("--dump-dom");
  EXPECT_NE(dom.find("<td title=\"45,210,887,168 bytes\">42.1 GiB</td>"), std::string::npos) << dom;
  EXPECT_NE(dom.find("<td title=\"49,678,925,824 bytes\">46.3 GiB</td>"), std::string::npos);
  EXPECT_NE(dom.find("<td title=\"4,468,038,656 bytes\">4.2 GiB</td>"), std::string::npos);
  EXPECT_NE(dom.find("<td>91%</td>"), std::string::npos);
  EXPECT_NE(dom.find("<img id=\"chart\" src=\"KELVRA.JPG\" width=\"500\" height=\"135\""),
            std::string::npos);
  EXPECT_NE(dom.find("<svg id=\"averages\""), std::string::npos);
  EXPECT_EQ(Count(dom, "<circle"), 7u);  // six days from the file and today
  EXPECT_NE(dom.find(" bytes an hour over the last 2 hours"), std::string::npos);
  EXPECT_NE(dom.find("bytes a day over the last 14 days"), std::string::npos);

  // The screenshot, as JPEG so that the tests' decoder reads it.
  const std::string shot = ProgramPath("shot.jpeg");
  Browse("--window-size=800,1000 --screenshot='" + shot + "'");
  const std::string bytes = testing_support::ReadFileText(shot);
  const testing_support::Decoded picture = testing_support::DecodeJpeg(bytes);
  ASSERT_TRUE(picture.ok) << "screenshot of " << bytes.size() << " bytes";
  EXPECT_EQ(picture.width, 800);
  EXPECT_EQ(picture.height, 1000);
  // The chart's yellow ground shows that the image loaded; the drawing's
  // blue that the SVG was painted; dark pixels that text was.
  size_t yellow = 0, blue = 0, dark = 0;
  for (size_t i = 0; i + 2 < picture.rgb.size(); i += 3) {
    const int r = picture.rgb[i], g = picture.rgb[i + 1], b = picture.rgb[i + 2];
    if (r > 220 && g > 220 && b < 60) ++yellow;
    if (r < 70 && g > 80 && g < 150 && b > 140 && b < 220) ++blue;
    if (r < 80 && g < 80 && b < 80) ++dark;
  }
  EXPECT_GT(yellow, 500u * 135 / 4) << "chart not shown";
  EXPECT_GT(blue, 30u) << "averages not drawn";
  EXPECT_GT(dark, 2000u) << "no text";
  std::printf("screenshot: %dx%d, %zu bytes (JPEG)\n", picture.width, picture.height, bytes.size());
}

TEST_F(StatusPageBrowserTest, HostileTitleAndHostStayText) {
  settings().Title = "<img src=x onerror=alert(1)>&amp;\"'";
  GlobalSettings.HostName = "<b>srv</b>&\"q'";
  PassWithHistory();
  const std::string dom = Browse("--dump-dom");
  // One image (the chart), no bold element: the texts were not taken as markup.
  EXPECT_EQ(Count(dom, "<img"), 1u) << dom;
  EXPECT_EQ(dom.find("<b>"), std::string::npos);
  EXPECT_NE(dom.find("<h1 id=\"title\">&lt;img src=x onerror=alert(1)&gt;&amp;amp;\"'</h1>"),
            std::string::npos)
      << dom;
  EXPECT_NE(dom.find("on &lt;b&gt;srv&lt;/b&gt;&amp;\"q', checked at"), std::string::npos);
  EXPECT_NE(dom.find("<title>&lt;img src=x onerror=alert(1)&gt;&amp;amp;\"': drive C on "
                     "&lt;b&gt;srv&lt;/b&gt;&amp;\"q'</title>"),
            std::string::npos);
}

}  // namespace
}  // namespace kelvra
