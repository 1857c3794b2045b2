/*
 * Checks ParseCommandLine against a table of argument lists. Each case prepends the program name,
 * as argv has it, and expects an action, the silent flag, an error text present exactly for usage
 * errors, and the arguments kept for the program: the name first, then the non-switch arguments in
 * their order, with every switch removed.
 */
#include "service/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvra {
namespace {

TEST(CommandLine, SwitchesInAnyCaseAndPrefixTheFirstOtherArgumentNamesTheDrive) {
  struct Case {
    std::vector<std::string> args;
    ProgramAction action;
    bool silent;
    std::vector<std::string> rest;  // what the program sees after its name
  };
  using A = ProgramAction;
  // The table shows the combining rules: a later install or uninstall switch replaces an earlier
  // one, help wins over version, silent combines with any action, while once beside install or
  // uninstall, an unknown switch, or a bare "-" or "--" is a usage error that keeps no arguments.
  const Case cases[] = {
      {{}, A::kServe, false, {}},
      {{"d:"}, A::kServe, false, {"d:"}},
      {{"install"}, A::kServe, false, {"install"}},  // no "/" or "-": a drive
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
      {{"d", "--once", "x"}, A::kOnce, false, {"d", "x"}},
      {{"--bogus"}, A::kUsageError, false, {}},
      {{"--help", "-x"}, A::kUsageError, false, {}},
      {{"-"}, A::kUsageError, false, {}},
      {{"--"}, A::kUsageError, false, {}},
      {{"--once", "/install"}, A::kUsageError, false, {}},
      {{"-uninstall", "--once"}, A::kUsageError, false, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> storage = {"kelvra"};
    storage.insert(storage.end(), c.args.begin(), c.args.end());
    std::vector<char*> argv;
    // argv holds pointers into storage's strings, so storage must not change while argv and parsed
    // are in use.
    for (auto& a : storage) argv.push_back(a.data());
    const CommandLine parsed = ParseCommandLine(static_cast<int>(argv.size()), argv.data());
    const std::string label = ::testing::PrintToString(c.args);
    EXPECT_EQ(parsed.action, c.action) << label;
    EXPECT_EQ(parsed.silent, c.silent) << label;
    EXPECT_EQ(parsed.error.empty(), c.action != A::kUsageError) << label;
    std::vector<std::string> rest;
    // Index 0 is checked on its own as the program name; only the rest is compared with the table.
    for (size_t i = 1; i < parsed.arguments.size(); ++i) rest.push_back(parsed.arguments[i]);
    ASSERT_FALSE(parsed.arguments.empty()) << label;
    EXPECT_STREQ(parsed.arguments[0], "kelvra") << label;
    EXPECT_EQ(rest, c.rest) << label;
  }
}

}  // namespace
}  // namespace kelvra
