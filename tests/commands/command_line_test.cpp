/*
 * Checks ParseCommandLine and IsDriveArgument against tables of cases. Each argument list is made
 * into an argv whose first entry is the program name "kelvra", then parsed. The result is compared
 * on the chosen action, the silent flag, whether an error text was set, and the arguments passed
 * on after the program name. The tables fix the rules: switches start with "/", "-" or "--" in any
 * case, at most one drive argument is kept, --help outranks the other known switches but not an
 * unknown one, and a --directory value must be an absolute path.
 */
#include "commands/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvra {
namespace {

// Help wins over --check, --version and --status. Pairs such as --check with --once, --once with
// /install, or --status with -uninstall are usage errors, yet -uninstall followed by -INSTALL
// gives kInstall. A second drive, as in {"c", "d"}, is an error that keeps only the first drive in
// the arguments.
TEST(CommandLine, SwitchesInAnyCaseAndOnlyADriveLetterNamesTheDrive) {
  struct Case {
    std::vector<std::string> args;
    ProgramAction action;
    bool silent;
    std::vector<std::string> rest;  // what the program sees after its name
  };
  using A = ProgramAction;
  const Case cases[] = {
      {{}, A::kServe, false, {}},
      {{"d:"}, A::kServe, false, {"d:"}},
      // A word without "/" or "-" is no switch, and not a drive either.
      {{"install"}, A::kUsageError, false, {}},
      {{"status"}, A::kUsageError, false, {}},
      {{"stop", "--once"}, A::kUsageError, false, {}},
      {{"D:\\"}, A::kServe, false, {"D:\\"}},
      // A drive with a path on it names that drive.
      {{"e:\\data", "--once"}, A::kOnce, false, {"e:\\data"}},
      {{"e:/data"}, A::kServe, false, {"e:/data"}},
      {{"--check", "e:data"}, A::kCheck, false, {"e:data"}},
      {{"\xc3\xa9", "--once"}, A::kUsageError, false, {}},
      {{"1"}, A::kUsageError, false, {}},
      {{"e:/", "--check"}, A::kCheck, false, {"e:/"}},
      {{"--CHECK"}, A::kCheck, false, {}},
      {{"-check", "--once"}, A::kUsageError, false, {}},
      {{"/check", "-install"}, A::kUsageError, false, {}},
      {{"--check", "--help"}, A::kHelp, false, {}},
      {{"c", "d"}, A::kUsageError, false, {"c"}},
      {{"-install"}, A::kInstall, false, {}},
      {{"--Install", "e"}, A::kInstall, false, {"e"}},
      {{"/UnInstall", "/silent"}, A::kUninstall, true, {}},
      {{"-uninstall", "-INSTALL"}, A::kInstall, false, {}},
      {{"-SILENT", "d:"}, A::kServe, true, {"d:"}},
      {{"--help"}, A::kHelp, false, {}},
      {{"-h"}, A::kHelp, false, {}},
      {{"/?"}, A::kHelp, false, {}},
      {{"--version", "--HELP"}, A::kHelp, false, {}},
      {{"--version"}, A::kVersion, false, {}},
      {{"-once"}, A::kOnce, false, {}},
      {{"d", "--once"}, A::kOnce, false, {"d"}},
      {{"d", "--once", "x"}, A::kUsageError, false, {"d"}},
      {{"--bogus"}, A::kUsageError, false, {}},
      {{"--help", "-x"}, A::kUsageError, false, {}},
      {{"-"}, A::kUsageError, false, {}},
      {{"--"}, A::kUsageError, false, {}},
      {{"--once", "/install"}, A::kUsageError, false, {}},
      {{"--STATUS"}, A::kStatus, false, {}},
      {{"d:", "-status"}, A::kStatus, false, {"d:"}},
      {{"--status", "--help"}, A::kHelp, false, {}},
      {{"--status", "--once"}, A::kUsageError, false, {}},
      {{"/check", "--status"}, A::kUsageError, false, {}},
      {{"--status", "-uninstall"}, A::kUsageError, false, {}},
      {{"-uninstall", "--once"}, A::kUsageError, false, {}},
  };
  // argv holds pointers into the strings of storage, so storage is built first and lives for the
  // whole iteration, which covers every read of the parsed result below.
  for (const Case& c : cases) {
    std::vector<std::string> storage = {"kelvra"};
    storage.insert(storage.end(), c.args.begin(), c.args.end());
    std::vector<char*> argv;
    for (auto& a : storage) argv.push_back(a.data());
    const CommandLine parsed = ParseCommandLine(static_cast<int>(argv.size()), argv.data());
    const std::string label = ::testing::PrintToString(c.args);
    EXPECT_EQ(parsed.action, c.action) << label;
    EXPECT_EQ(parsed.silent, c.silent) << label;
    // An error text is expected exactly when the action is kUsageError; every other action must
    // leave it empty.
    EXPECT_EQ(parsed.error.empty(), c.action != A::kUsageError) << label;
    std::vector<std::string> rest;
    // Entry 0 is skipped so rest holds only what follows the program name; the loop copies nothing
    // when arguments has fewer than two entries.
    for (size_t i = 1; i < parsed.arguments.size(); ++i) rest.push_back(parsed.arguments[i]);
    ASSERT_FALSE(parsed.arguments.empty()) << label;
    EXPECT_STREQ(parsed.arguments[0], "kelvra") << label;
    EXPECT_EQ(rest, c.rest) << label;
  }
}

// --directory takes the next argument, or the text after "=", which must be
// absolute; the directory is never taken for the drive.
TEST(CommandLine, DirectoryTakesOneAbsolutePath) {
  struct Case {
    std::vector<std::string> args;
    ProgramAction action;
    const char* directory;
    std::vector<std::string> rest;
  };
  using A = ProgramAction;
  // A rejected path leaves directory empty, but a drive after it, as "e" here, is still kept. A
  // second --directory is an error that keeps the first value "/a". --help still wins once a path
  // was taken.
  const Case cases[] = {
      {{"--directory", "/var/lib/kelvra/d", "d"}, A::kServe, "/var/lib/kelvra/d", {"d"}},
      {{"d", "--DIRECTORY=/var/lib/kelvra/d", "--once"}, A::kOnce, "/var/lib/kelvra/d", {"d"}},
      {{"-directory", "/srv/k", "--check"}, A::kCheck, "/srv/k", {}},
      // A path of one letter and a colon would otherwise name a drive.
      {{"--directory", "d:", "e"}, A::kUsageError, "", {"e"}},
      {{"--directory", "relative/dir"}, A::kUsageError, "", {}},
      {{"--directory="}, A::kUsageError, "", {}},
      {{"--directory"}, A::kUsageError, "", {}},
      {{"--directory", "/a", "--directory", "/b"}, A::kUsageError, "/a", {}},
      {{"--directory", "/a", "--help"}, A::kHelp, "/a", {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> storage = {"kelvra"};
    storage.insert(storage.end(), c.args.begin(), c.args.end());
    std::vector<char*> argv;
    for (auto& a : storage) argv.push_back(a.data());
    const CommandLine parsed = ParseCommandLine(static_cast<int>(argv.size()), argv.data());
    const std::string label = ::testing::PrintToString(c.args);
    EXPECT_EQ(parsed.action, c.action) << label;
    EXPECT_EQ(parsed.directory, c.directory) << label;
    std::vector<std::string> rest;
    for (size_t i = 1; i < parsed.arguments.size(); ++i) rest.push_back(parsed.arguments[i]);
    EXPECT_EQ(rest, c.rest) << label;
  }
}

// A drive is one ASCII letter in either case, alone or followed by a colon and any text, even "x"
// or doubled backslashes. Rejected are the characters just outside A-Z and a-z ("@", "[", "`",
// "{"), digits, a second letter, a semicolon in place of the colon, a lone colon and the escaped
// two-byte arguments.
TEST(CommandLine, ADriveIsALetterAloneOrFollowedByAColonAndAPath) {
  struct Case {
    const char* argument;
    bool drive;
  };
  const Case cases[] = {
      {"D", true},          {"d", true},          {"z:", true},       {"D:\\", true},
      {"D:/", true},        {"A:", true},         {"e:\\data", true}, {"e:/data", true},
      {"e:data", true},     {"E:\\a b\\c", true}, {"D:\\\\", true},   {"D:x", true},
      {"", false},          {"DD", false},        {"D;", false},      {"1", false},
      {"@", false},         {"[", false},         {"`", false},       {"{", false},
      {"status", false},    {"stop", false},      {"e\\data", false}, {"\xc3\xa9", false},
      {"\xc3\xa9:", false}, {":", false},         {"1:", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsDriveArgument(c.argument), c.drive) << c.argument;
}

}  // namespace
}  // namespace kelvra
