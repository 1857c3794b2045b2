// The built program's command line, run as an administrator runs it: what
// each switch prints, its exit status, and which files the program
// directory holds afterwards.

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>

#include "drives/mount_table.h"
#include "tests/fixtures/blackbox_support.h"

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
      "Usage: kelvra \\[DRIVE\\] [^]*--check[^]*Program directory [^\\n]*: {dir}/\\n[^]*"
      "Documentation: man kelvra\\n";
  const std::string status_line =
      "At [^\\n]+ diskspace used on [^\\n]+ 'C' drive was [0-9,]+ bytes \\([0-9,]+%\\)\\.\\n";
  const std::string usage_error = "kelvra: [^\\n]+\\nTry 'kelvra --help'\\.\\n";
  const std::set<std::string> untouched = {"kelvra", "Kelvra.dat"};
  const std::set<std::string> created = {"kelvra", "Kelvra.dat", "debug.txt",
                                         "WOLTRAX-yyyymmdd.CSV"};
  std::set<std::string> checked = created;
  checked.insert({"C.log", "C.avg", "scrap.txt", "kelvra.lock"});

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
      {{"--status", "--once"}, 2, "", usage_error, untouched, false},
      {{"--check", "/STATUS"}, 2, "", usage_error, untouched, false},
      // No check yet: it says so, fails and touches nothing.
      {{"--status"}, 1, "DRIVE +MOUNT[^]*no check found[^]*", "", untouched, false},
      // A word an administrator types is no drive: nothing runs.
      {{"status"},
       2,
       "",
       "kelvra: unknown argument 'status' \\(a drive is a letter, alone or followed by a "
       "colon: D, D: or D:\\\\data\\)\\n"
       "Try 'kelvra --help'\\.\\n",
       untouched,
       false},
      {{"stop", "--once"}, 2, "", usage_error, untouched, false},
      {{"--check"}, 0, "Settings file: {dir}/Kelvra\\.dat\\n[^]*Sound\\.\\n", "", untouched, false},
      {{"--once"}, 0, status_line, "", checked, false},
      // The drive may come before or after the switch; a switch is never
      // taken for the drive.
      {{"c", "--once"}, 0, status_line, "", checked, false},
      {{"C:\\", "--once"}, 0, status_line, "", checked, false},
      // A path after the colon is a path on that drive: the drive is C.
      {{"c:\\data", "--once"}, 0, status_line, "", checked, false},
      {{"--once", "c:/data"}, 0, status_line, "", checked, false},
      {{"1", "--once"}, 2, "", usage_error, untouched, false},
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

// Every file of the program directory with its contents; a daily CSV log
// is named as FileNames names it.
std::map<std::string, std::string> Snapshot(const ProgramDirectory& dir) {
  static const std::regex kDailyLog(R"(WOLTRAX-\d{8}\.CSV)");
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
    if (entry.is_symlink() || !entry.is_regular_file()) continue;
    std::string name = std::filesystem::relative(entry.path(), dir.path()).string();
    if (std::regex_match(name, kDailyLog)) name = "WOLTRAX-yyyymmdd.CSV";
    files[name] = testing_support::ReadFileText(entry.path().string());
  }
  return files;
}

TEST(BlackBoxCommandLine, CheckReportsEverySlipAndTouchesNothing) {
  // Larger than a start reads, though only notes.
  const std::string too_large = "Drive:C\r\n" + std::string(70 * 1024, '#') + "\r\n";
  struct Case {
    const char* settings;  // null: no settings file
    std::vector<std::string> args;
    int status;
    std::vector<std::string> said;  // each must appear in the output, in order
  };
  const Case cases[] = {
      {nullptr,
       {"--check"},
       0,
       {"It does not exist; the first start creates it", "  Drive                 C",
        "  LogFile               KELVRA.RING", "Sound.\n"}},
      {"Drvie:C\r\nDrive:C\r\nAlertPercent:95%\r\nMetrics:Yes\r\nSyslog:\r\n",
       {"/CHECK"},
       1,
       {"Problem: line 1: 'Drvie:C' is ignored: unknown key\n",
        "Problem: refused: [Function=DiskSpaceLib.LoadSettings][Key=AlertPercent][Value=95%]",
        "  AlertPercent          0 (off)", "  Metrics               Yes  (file kelvra.prom)",
        "2 problems.\n"}},
      {"Drive:C\r\nMIN:ten\r\nTitle:late\r\n",
       {"-check"},
       1,
       {"Problem: refused: line 2: 'TEN' is not a valid integer value",
        "  Title                 \n", "1 problem.\n"}},
      // The drive named on the command line, with the names its pass uses.
      {"Drive:C\r\nLogFile:Kelvra.ring\r\n",
       {"q", "--check"},
       1,
       {"Problem: drive 'Q' addresses no directory", "  Drive                 Q\n",
        "  LogFile               Q.log"}},
      // The drive value's own problem, and the keys of the page and the
      // hourly forecast among the settings in effect.
      {"Drive:\xc3\xa4\r\nStatusPage:Yes\r\nForecastHours:6\r\n",
       {"--check"},
       1,
       {"Problem: refused: [Function=DiskSpaceLib.LoadSettings][Key=Drive][Value=",
        "[Error=not a drive letter; allowed: A to Z]", "  ForecastHours         6\n",
        "  StatusPage            Yes\n"}},
      // A file the service would refuse to read is no sound file here either.
      {too_large.c_str(),
       {"--check"},
       1,
       {"Problem: The settings file Kelvra.dat is larger than 65536 bytes; a start fails\n"}},
  };
  for (const Case& c : cases) {
    const std::string label = ::testing::PrintToString(c.args) + (c.settings ? c.settings : "");
    ProgramDirectory dir;
    if (c.settings != nullptr) dir.Write("Kelvra.dat", c.settings);
    const auto before = Snapshot(dir);
    ScopedTempDir registry;
    std::string out, err;
    EXPECT_EQ(RunToEnd(dir, c.args, {{"KELVRA_REGISTRY_ROOT", registry.path()}}, &out, &err),
              c.status)
        << label << out << err;
    EXPECT_EQ(err, "") << label;
    size_t at = 0;
    for (const std::string& text : c.said) {
      const size_t found = out.find(text, at);
      EXPECT_NE(found, std::string::npos) << label << ": " << text << "\n" << out;
      if (found != std::string::npos) at = found + text.size();
    }
    EXPECT_EQ(Snapshot(dir), before) << label;
    EXPECT_TRUE(std::filesystem::is_empty(registry.path())) << label;
  }
}

// --check calls unsound what stops a start: a directory, a link that
// points nowhere or a FIFO where Kelvra.dat belongs fails the start with
// status 78, and --check names it and exits 1, where it once said the
// first start would create the file.
TEST(BlackBoxCommandLine, CheckDecidesAsAStartDoes) {
  ScopedTempDir outside;
  enum class Kind { kDirectory, kDanglingLink, kLinkToDirectory, kFifo };
  const struct {
    Kind kind;
    std::string problem;
  } cases[] = {
      {Kind::kDirectory, "can neither be read nor created: a directory stands in its place"},
      {Kind::kDanglingLink, "can neither be read nor created: a symbolic link to '" +
                                outside.path() +
                                "/gone' stands in its place, and nothing is at "
                                "its end"},
      {Kind::kLinkToDirectory, "can neither be read nor created: a symbolic link to '" +
                                   outside.path() +
                                   "' stands in its place, and a directory is "
                                   "at its end"},
      {Kind::kFifo, "something other than a regular file stands in its place"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.problem);
    ProgramDirectory dir;
    const std::string path = dir.File("Kelvra.dat");
    switch (c.kind) {
      case Kind::kDirectory:
        std::filesystem::create_directory(path);
        break;
      case Kind::kDanglingLink:
        std::filesystem::create_symlink(outside.path() + "/gone", path);
        break;
      case Kind::kLinkToDirectory:
        std::filesystem::create_directory_symlink(outside.path(), path);
        break;
      case Kind::kFifo:
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        break;
    }
    ScopedTempDir registry;
    const std::map<std::string, std::string> env = {{"KELVRA_REGISTRY_ROOT", registry.path()}};
    std::string out, err;
    EXPECT_EQ(RunToEnd(dir, {"--check"}, env, &out, &err), 1) << out;
    EXPECT_NE(out.find(c.problem + "; a start fails\n"), std::string::npos) << out;
    EXPECT_NE(out.find("No settings are in effect: a start fails.\n1 problem.\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("the first start creates it"), std::string::npos) << out;
    EXPECT_EQ(RunToEnd(dir, {}, env, &out, &err), 78) << err;
    EXPECT_NE(err.find(c.problem), std::string::npos) << err;
  }
}

// A drive whose settings name a Mount measures that directory's file
// system: the pass reads its figures, and the metrics name the mount point
// the mount table gives for it. --check names the file system, and calls a
// missing or refused Mount a problem; a missing one fails --once as a
// missing link does.
TEST(BlackBoxCommandLine, MountNamesTheFileSystemADriveMeasures) {
  ScopedTempDir mount, registry;
  const std::string table = testing_support::ReadFileText("/proc/self/mountinfo");
  const MountEntry holder = MountOf(table, mount.path());
  ASSERT_FALSE(holder.mount_point.empty());
  const std::map<std::string, std::string> env = {{"KELVRA_REGISTRY_ROOT", registry.path()}};
  const std::string common = "Drive:D\r\nSyslog:\r\nMetrics:Yes\r\n";

  struct Case {
    std::string mount_line;
    int status;
    std::vector<std::string> said;  // in order
  };
  const Case cases[] = {
      {"Mount:" + mount.path() + "\r\n",
       0,
       {"  Drive                 D  (measures " + mount.path() + ")\n",
        "  Mount                 " + mount.path() + "  (on the file system mounted at " +
            holder.mount_point + ", type " + holder.fs_type + ")\n",
        "Sound.\n"}},
      {"Mount:" + mount.path() + "/gone\r\n",
       1,
       {"Problem: Mount '" + mount.path() + "/gone' is no directory that exists",
        "  Mount                 " + mount.path() + "/gone  (no such directory)\n",
        "1 problem.\n"}},
      {"Mount:srv\r\n",
       1,
       {"Problem: refused: [Function=DiskSpaceLib.LoadSettings][Key=Mount][Value=srv][Error=not "
        "an absolute directory",
        "Problem: drive 'D' is not checked while its Mount setting is refused\n"}},
  };
  for (const Case& c : cases) {
    ProgramDirectory dir;
    dir.Write("Kelvra.dat", common + c.mount_line);
    std::string out, err;
    EXPECT_EQ(RunToEnd(dir, {"--check"}, env, &out, &err), c.status) << out << err;
    size_t at = 0;
    for (const std::string& text : c.said) {
      const size_t found = out.find(text, at);
      EXPECT_NE(found, std::string::npos) << text << "\n" << out;
      if (found != std::string::npos) at = found + text.size();
    }
  }

  // A pass measures the directory and labels its metrics with the real
  // mount point.
  ProgramDirectory dir;
  dir.Write("Kelvra.dat", common + "Mount:" + mount.path() + "\r\n");
  std::string out, err;
  ASSERT_EQ(RunToEnd(dir, {"--once"}, env, &out, &err), 0) << err;
  const std::string metrics = testing_support::ReadFileText(dir.File("kelvra.prom"));
  EXPECT_NE(metrics.find("{drive=\"D\",mountpoint=\"" + holder.mount_point + "\"}"),
            std::string::npos)
      << metrics;
  EXPECT_FALSE(testing_support::ReadFileText(dir.File("D.log")).empty());

  // The Mount belongs to the settings' drive: another drive named on the
  // command line does not measure it in its stead.
  ProgramDirectory other;
  other.Write("Kelvra.dat", "Drive:C\r\nSyslog:\r\nMount:" + mount.path() + "\r\n");
  EXPECT_EQ(RunToEnd(other, {"d", "--once"}, env, &out, &err), 1) << out;
  EXPECT_NE(err.find("no link dosdevices/d: in the program directory"), std::string::npos) << err;

  // A Mount that does not exist leaves the drive not measured.
  ProgramDirectory gone;
  gone.Write("Kelvra.dat", common + "Mount:" + mount.path() + "/gone\r\n");
  EXPECT_EQ(RunToEnd(gone, {"--once"}, env, &out, &err), 1);
  EXPECT_NE(err.find("kelvra: drive 'D' could not be measured: " + mount.path() +
                     "/gone: No such file or directory"),
            std::string::npos)
      << err;
}

// --directory makes another directory the program directory: settings,
// history and metrics go there, the executable's directory stays as it
// was, a new settings file names the instance's drive, and the metrics
// file is named after the drive. A directory that does not exist is a
// usage error.
TEST(BlackBoxCommandLine, DirectoryServesAsTheProgramDirectoryOfAnInstance) {
  ProgramDirectory dir;
  ScopedTempDir instance, mount, registry;
  const std::map<std::string, std::string> env = {{"KELVRA_REGISTRY_ROOT", registry.path()}};
  std::string out, err;
  EXPECT_EQ(
      RunToEnd(dir, {"--directory", instance.path() + "/none", "d", "--once"}, env, &out, &err), 2);
  EXPECT_NE(err.find("no such directory"), std::string::npos) << err;

  // Without settings: the defaults, with the instance's drive.
  EXPECT_EQ(RunToEnd(dir, {"--directory", instance.path(), "d", "--once"}, env, &out, &err), 1);
  const std::string defaults = testing_support::ReadFileText(instance.path() + "/Kelvra.dat");
  EXPECT_NE(defaults.find("\r\nDrive:D\r\n"), std::string::npos) << defaults;
  EXPECT_FALSE(std::filesystem::exists(dir.File("Kelvra.dat")));

  std::ofstream(instance.path() + "/Kelvra.dat", std::ios::binary | std::ios::trunc)
      << "Drive:D\r\nMount:" + mount.path() + "\r\nSyslog:\r\nMetrics:Yes\r\n";
  ASSERT_EQ(RunToEnd(dir, {"--directory=" + instance.path(), "d", "--once"}, env, &out, &err), 0)
      << err;
  EXPECT_NE(out.find(" 'D' drive was "), std::string::npos) << out;
  const std::string metrics = testing_support::ReadFileText(instance.path() + "/kelvra_d.prom");
  EXPECT_NE(metrics.find("drive=\"D\""), std::string::npos) << metrics;
  EXPECT_FALSE(std::filesystem::exists(instance.path() + "/kelvra.prom"));
  EXPECT_TRUE(std::filesystem::exists(instance.path() + "/D.log"));
  for (const char* name : {"Kelvra.dat", "D.log", "kelvra.prom", "kelvra_d.prom", "kelvra.lock"})
    EXPECT_FALSE(std::filesystem::exists(dir.File(name))) << name;
}

// --check shows what the file holds without letting it act on the
// terminal: every value, ignored line and refused value is printed with
// its control characters as '?', and a key behind a byte-order mark is
// named, since a start does not read it.
TEST(BlackBoxCommandLine, CheckPrintsValuesCleanedAndNamesAByteOrderMark) {
  ProgramDirectory dir;
  dir.Write("Kelvra.dat",
            "\xEF\xBB\xBF"
            "Drive:D\r\n"
            "Drive:C\r\nSyslog:\r\n"
            "Title:\x1b]0;owned\x07\x1b[2Jpage\rend\r\n"
            "LogFile:ring\x1b[1m.log\r\n"
            "Junk\x1b[31m:x\x07\r\n"
            "AlertPercent:9\x1b[5m0\r\n");
  std::string out, err;
  EXPECT_EQ(RunToEnd(dir, {"--check"}, {}, &out, &err), 1);
  for (const char ch : out)
    EXPECT_TRUE(ch == '\n' || (static_cast<unsigned char>(ch) >= 0x20 && ch != '\x7f'))
        << static_cast<int>(ch) << "\n"
        << out;
  for (const char* said : {
           "Problem: line 1: 'Drive:D' is ignored: a UTF-8 byte-order mark stands before it, so "
           "its key is not read (save the file without one)\n",
           "Problem: refused: [Function=DiskSpaceLib.LoadSettings][Key=AlertPercent]"
           "[Value=9?[5M0]",
           "  Title                 ]0;OWNED??[2JPAGE?END\n",
           "  LogFile               RING?[1M.LOG  (day ring)\n",
       }) {
    EXPECT_NE(out.find(said), std::string::npos) << said << "\n" << out;
  }
}

// A drive given on the command line that is not the settings' drive keeps to
// files of its own; the configured drive's history, chart and metrics stay
// byte for byte.
TEST(BlackBoxCommandLine, OnceForAnotherDriveLeavesTheConfiguredDrivesFilesAlone) {
  ProgramDirectory dir;
  ScopedTempDir mount, registry;
  std::filesystem::create_directory(dir.File("dosdevices"));
  std::filesystem::create_directory_symlink(mount.path(), dir.File("dosdevices/d:"));
  dir.Write("Kelvra.dat",
            "Drive:C\r\nSyslog:\r\nMIN:0\r\nLogFile:Kelvra.ring\r\nJPGFile:Kelvra.JPG\r\n"
            "Metrics:Yes\r\nStatusPage:Yes\r\nSyslogTrap:3\r\n");
  const std::map<std::string, std::string> env = {{"KELVRA_REGISTRY_ROOT", registry.path()}};
  std::string out, err;
  ASSERT_EQ(RunToEnd(dir, {"--once"}, env, &out, &err), 0) << err;
  auto before = Snapshot(dir);
  for (const char* name : {"KELVRA.RING", "C.avg", "KELVRA.JPG", "kelvra.prom", "index.html"})
    ASSERT_EQ(before.count(name), 1u) << name;

  ASSERT_EQ(RunToEnd(dir, {"D:", "--once"}, env, &out, &err), 0) << err;
  EXPECT_NE(out.find(" 'D' drive was "), std::string::npos) << out;
  const auto after = Snapshot(dir);
  for (const char* name : {"KELVRA.RING", "C.avg", "KELVRA.JPG", "kelvra.prom", "index.html"})
    EXPECT_EQ(after.at(name), before.at(name)) << name;
  for (const char* name : {"D.log", "D.avg", "D.jpg", "D.prom", "D.html"})
    EXPECT_EQ(after.count(name), 1u) << name;
  EXPECT_NE(after.at("D.prom").find("drive=\"D\""), std::string::npos);
  // The page is drive D's, and shows drive D's chart.
  EXPECT_NE(after.at("D.html").find("<p id=\"checked\">Drive 'D' on "), std::string::npos);
  EXPECT_NE(after.at("D.html").find("src=\"D.jpg\""), std::string::npos);
}

// --once succeeds only with a real figure: a drive it could not measure
// fails the run with the reason, nothing is printed as its status, and no
// file of a check is written: no empty ring or averages for a letter that
// addresses nothing, no chart, metrics or page.
TEST(BlackBoxCommandLine, OnceFailsWhenTheDriveCouldNotBeMeasured) {
  struct Case {
    const char* drive;
    const char* link_target;  // for dosdevices/<drive>:, or null for no link
    const char* reason;       // a pattern; {dir} is the program directory
  };
  const Case cases[] = {
      {"E", nullptr, "no link dosdevices/e: in the program directory"},
      {"D", "/nonexistent/kelvra-gone",
       "the link {dir}/dosdevices/d: points to /nonexistent/kelvra-gone, which does not exist"},
  };
  for (const Case& c : cases) {
    ProgramDirectory dir;
    ScopedTempDir registry;
    dir.Write("Kelvra.dat", std::string(kSettings) + "Metrics:Yes\r\nStatusPage:Yes\r\n");
    if (c.link_target != nullptr) {
      std::filesystem::create_directory(dir.File("dosdevices"));
      std::filesystem::create_directory_symlink(
          c.link_target,
          dir.File(std::string("dosdevices/") + static_cast<char>(c.drive[0] | 0x20) + ":"));
    }
    std::string out, err;
    EXPECT_EQ(
        RunToEnd(dir, {c.drive, "--once"}, {{"KELVRA_REGISTRY_ROOT", registry.path()}}, &out, &err),
        1)
        << c.drive;
    EXPECT_EQ(out, "") << c.drive;
    std::string reason = c.reason;
    const size_t at = reason.find("{dir}");
    if (at != std::string::npos) reason.replace(at, 5, dir.path());
    EXPECT_EQ(err, std::string("kelvra: drive '") + c.drive + "' could not be measured: " + reason +
                       "\n");
    // The service's own log names the drive and the reason once; beside
    // it stand only the files of any start.
    const auto files = Snapshot(dir);
    std::set<std::string> names;
    for (const auto& [name, text] : files) names.insert(name);
    EXPECT_EQ(names, (std::set<std::string>{"kelvra", "Kelvra.dat", "debug.txt", "kelvra.lock",
                                            "WOLTRAX-yyyymmdd.CSV"}))
        << c.drive;
    ASSERT_EQ(files.count("WOLTRAX-yyyymmdd.CSV"), 1u);
    EXPECT_NE(files.at("WOLTRAX-yyyymmdd.CSV")
                  .find(",30003,\"[Function=DiskSpaceLib.DoItAll][Drive=" + std::string(c.drive) +
                        "][Error=" + reason + "]"),
              std::string::npos)
        << files.at("WOLTRAX-yyyymmdd.CSV");
  }
}

}  // namespace
}  // namespace kelvra
