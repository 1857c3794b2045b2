// The built program's command line, run as an administrator runs it: what
// each switch prints, its exit status, and which files the program
// directory holds afterwards.

#include <algorithm>
#include <filesystem>
#include <regex>
#include <set>

#include "tests/blackbox_support.h"

namespace kelvra {
namespace {

using testing_support::ProgramDirectory;
using testing_support::RunToEnd;
using testing_support::ScopedTempDir;

// Level 7 logs the start of every module creation, so a run that creates
// the module leaves a CSV log behind; no syslog host, so nothing is sent.
constexpr char kSettings[] = "Drive:C\r\nSyslog:\r\nSyslogTrap:7\r\n";

std::string RegexEscape(const std::string& text) {
  static const std::regex kSpecial(R"([.^$|()\[\]{}*+?\\])");
  return std::regex_replace(text, kSpecial, R"(\$&)");
}

// The program directory's file names; a daily CSV log is shown as
// WOLTRAX-yyyymmdd.CSV.
std::set<std::string> FileNames(const ProgramDirectory& dir) {
  static const std::regex kDailyLog(R"(WOLTRAX-\d{8}\.CSV)");
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    const std::string name = entry.path().filename().string();
    names.insert(std::regex_match(name, kDailyLog) ? "WOLTRAX-yyyymmdd.CSV" : name);
  }
  return names;
}

TEST(BlackBoxCommandLine, EachSwitchPrintsExitsAndLeavesTheFilesItShould) {
  // In the patterns, {dir} stands for the program directory and {version}
  // for the project's four-part version.
  const std::string usage =
      "Usage: kelvra \\[DRIVE\\] [^]*Program directory [^\\n]*: {dir}/\\n[^]*"
      "More in {dir}/README\\.md\\n";
  const std::string status_line =
      "At [^\\n]+ diskspace used on [^\\n]+ 'C' drive was [0-9,]+ bytes \\([0-9,]+%\\)\\.\\n";
  const std::string usage_error = "kelvra: [^\\n]+\\nTry 'kelvra --help'\\.\\n";
  const std::set<std::string> untouched = {"kelvra", "Kelvra.dat"};
  const std::set<std::string> created = {"kelvra", "Kelvra.dat", "debug.txt",
                                         "WOLTRAX-yyyymmdd.CSV"};
  std::set<std::string> checked = created;
  checked.insert({"C.log", "C.avg", "scrap.txt"});

  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;  // patterns the whole output must match
    std::string err;
    std::set<std::string> files_after;
    bool unit_after;  // the systemd unit file exists afterwards
    bool install_first = false;
  };
  const Case cases[] = {
      {{"--help"}, 0, usage, "", untouched, false},
      {{"-h"}, 0, usage, "", untouched, false},
      {{"--VERSION"}, 0, "Kelvra {version}\\n", "", untouched, false},
      {{"--bogus"},
       2,
       "",
       "kelvra: unknown switch '--bogus'\\nTry 'kelvra --help'\\.\\n",
       untouched,
       false},
      {{"--help", "-x"}, 2, "", usage_error, untouched, false},
      {{"--once", "-install"}, 2, "", usage_error, untouched, false},
      {{"--once"}, 0, status_line, "", checked, false},
      // The drive may come before or after the switch; a switch is never
      // taken for the drive.
      {{"c", "--once"}, 0, status_line, "", checked, false},
      {{"-INSTALL", "/Silent"}, 0, "", "", created, true},
      {{"-install"}, 0, "Service installed successfully\\n", "", created, true},
      {{"/uninstall"}, 0, "Service uninstalled successfully\\n", "", created, false, true},
  };
  for (const Case& c : cases) {
    const std::string label = ::testing::PrintToString(c.args);
    ProgramDirectory dir;
    dir.Write("Kelvra.dat", kSettings);
    ScopedTempDir units, registry;
    const std::map<std::string, std::string> env = {{"KELVRA_UNIT_DIR", units.path()},
                                                    {"KELVRA_REGISTRY_ROOT", registry.path()}};
    std::string out, err;
    if (c.install_first) {
      ASSERT_EQ(RunToEnd(dir, {"-install", "-silent"}, env, &out, &err), 0) << err;
    }
    EXPECT_EQ(RunToEnd(dir, c.args, env, &out, &err), c.status) << label << err;
    const auto pattern = [&](std::string p) {
      for (const auto& [key, value] :
           {std::pair<std::string, std::string>{"{dir}", RegexEscape(dir.path())},
            {"{version}", RegexEscape(KELVRA_PROJECT_VERSION)}}) {
        for (size_t at; (at = p.find(key)) != std::string::npos;) p.replace(at, key.size(), value);
      }
      return std::regex(p);
    };
    EXPECT_TRUE(std::regex_match(out, pattern(c.out))) << label << "\n" << out;
    EXPECT_TRUE(std::regex_match(err, pattern(c.err))) << label << "\n" << err;
    EXPECT_EQ(FileNames(dir), c.files_after) << label;
    EXPECT_EQ(dir.Read("Kelvra.dat"), kSettings) << label;
    EXPECT_EQ(std::filesystem::exists(units.path() + "/KelvraService.service"), c.unit_after)
        << label;
    if (c.files_after == untouched) {
      EXPECT_TRUE(std::filesystem::is_empty(registry.path())) << label;
    }
  }
}

TEST(BlackBoxCommandLine, OnceFailsWithTheReasonWhenTheSettingsOrThePassFail) {
  struct Case {
    const char* settings;
    const char* ring;  // contents of RING.TXT, or null for none
    const char* reason;
  };
  const Case cases[] = {
      // A scale that is not a number fails the module's creation.
      {"Drive:C\r\nSyslog:\r\nMIN:ten\r\n", nullptr, "EConvertError"},
      // A day-ring line that does not parse fails the pass.
      {"Drive:C\r\nSyslog:\r\nLogFile:ring.txt\r\n", "12-1,234,567\r\nRunAsDaemon:No\r\n",
       "the check failed: EConvertError"},
  };
  for (const Case& c : cases) {
    ProgramDirectory dir;
    dir.Write("Kelvra.dat", c.settings);
    if (c.ring != nullptr) dir.Write("RING.TXT", c.ring);
    ScopedTempDir registry;
    std::string out, err;
    EXPECT_EQ(RunToEnd(dir, {"--once"}, {{"KELVRA_REGISTRY_ROOT", registry.path()}}, &out, &err), 1)
        << c.settings;
    EXPECT_EQ(out, "") << c.settings;
    EXPECT_NE(err.find(c.reason), std::string::npos) << err;
    if (c.ring != nullptr) {
      EXPECT_EQ(dir.Read("RING.TXT"), c.ring);
    }
  }
}

}  // namespace
}  // namespace kelvra
