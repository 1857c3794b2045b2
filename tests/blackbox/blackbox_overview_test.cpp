// The overview page of every drive served on the machine, as the program
// directory's service writes it beside two instances of its own.

#include <filesystem>
#include <map>
#include <regex>
#include <string>

#include "tests/fixtures/blackbox_support.h"

namespace kelvra {
namespace {

using testing_support::ProgramDirectory;
using testing_support::RunToEnd;
using testing_support::ScopedTempDir;

TEST(BlackBoxOverview, ListsEveryDriveWorstFirstWithLinksToTheirPages) {
  ProgramDirectory dir;
  ScopedTempDir registry, mount_d, mount_e;
  const std::map<std::string, std::string> env = {{"KELVRA_REGISTRY_ROOT", registry.path()}};
  std::string out, err;
  // D will be stale, E holds its usage alert, C neither.
  const struct {
    const char* letter;
    std::string settings;
  } instances[] = {
      {"d", "Drive:D\r\nSyslog:\r\nStatusPage:Yes\r\nMount:" + mount_d.path() + "\r\n"},
      {"e", "Drive:E\r\nSyslog:\r\nStatusPage:Yes\r\nAlertPercent:1\r\nMount:" + mount_e.path() +
                "\r\n"},
  };
  for (const auto& instance : instances) {
    std::filesystem::create_directory(dir.File(instance.letter));
    dir.Write(std::string(instance.letter) + "/Kelvra.dat", instance.settings);
    ASSERT_EQ(RunToEnd(dir, {"--directory", dir.File(instance.letter), instance.letter, "--once"},
                       env, &out, &err),
              0)
        << err;
  }
  // D's last check twenty minutes ago, as its summary tells it.
  std::string d_summary = dir.Read("d/kelvra.status");
  const std::smatch checked = [&] {
    std::smatch m;
    EXPECT_TRUE(std::regex_search(d_summary, m, std::regex("\r\nChecked:([0-9]+)\r\n")))
        << d_summary;
    return m;
  }();
  ASSERT_FALSE(checked.empty());
  const int64_t old_ms = std::stoll(checked[1].str()) - 20 * 60 * 1000;
  d_summary.replace(static_cast<size_t>(checked.position(1)), static_cast<size_t>(checked.length(1)),
                    std::to_string(old_ms));
  dir.Write("d/kelvra.status", d_summary);

  dir.Write("Kelvra.dat", "Drive:C\r\nSyslog:\r\nStatusPage:Yes\r\n");
  ASSERT_EQ(RunToEnd(dir, {"--once"}, env, &out, &err), 0) << err;
  const std::string overview = dir.Read("overview.html");
  ASSERT_FALSE(overview.empty());
  const size_t d = overview.find("<a href=\"d/index.html\"");
  const size_t e = overview.find("<a href=\"e/index.html\"");
  const size_t c = overview.find("<a href=\"index.html\"");
  ASSERT_NE(d, std::string::npos) << overview;
  ASSERT_NE(e, std::string::npos) << overview;
  ASSERT_NE(c, std::string::npos) << overview;
  EXPECT_LT(d, e) << overview;
  EXPECT_LT(e, c) << overview;
  // D's row: its mount point (that of the file system its Mount directory
  // lies on), its figures and its check told stale.
  EXPECT_TRUE(std::regex_search(
      overview, std::regex("<tr class=\"stale\"><th><a href=\"d/index.html\">D</a></th>"
                           "<td>/[^<]*</td><td title=[^\n]+\\(stale: older than 10 minutes")))
      << overview;
  EXPECT_TRUE(std::regex_search(overview, std::regex("<li class=\"alert\">Drive &#39;E&#39; on ")))
      << overview;
  EXPECT_TRUE(std::regex_search(
      overview, std::regex("<td title=\"[0-9,]+ bytes\">[0-9]+\\.[0-9] [MGT]iB</td>")))
      << overview;
  EXPECT_NE(dir.Read("index.html").find("<a href=\"overview.html\">"), std::string::npos);

  // An instance's next pass finds the overview above it and links it.
  EXPECT_EQ(dir.Read("e/index.html").find("overview.html"), std::string::npos);
  ASSERT_EQ(RunToEnd(dir, {"--directory", dir.File("e"), "e", "--once"}, env, &out, &err), 0)
      << err;
  EXPECT_NE(dir.Read("e/index.html").find("<a href=\"../overview.html\">"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir.File("e/overview.html")));
}

}  // namespace
}  // namespace kelvra
