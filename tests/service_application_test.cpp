/*
 * Tests ParseServiceSwitches, which turns the program's arguments into an action and a silent
 * flag.
 */
#include "os/service_application.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvra {
namespace {

TEST(ServiceSwitches, SlashOrDashAnyCaseAndInstallWins) {
  struct Case {
    std::vector<std::string> args;
    CommandLineAction action;
    bool silent;
  };
  // A switch needs a leading "-" or "/", so bare "install" and "d:" leave kServe. Case does not
  // matter. Install beats uninstall in either order. Silent is set on its own.
  const Case cases[] = {
      {{}, CommandLineAction::kServe, false},
      {{"d:"}, CommandLineAction::kServe, false},
      {{"install"}, CommandLineAction::kServe, false},
      {{"-install"}, CommandLineAction::kInstall, false},
      {{"/UnInstall", "/silent"}, CommandLineAction::kUninstall, true},
      {{"-uninstall", "-INSTALL"}, CommandLineAction::kInstall, false},
      {{"-SILENT"}, CommandLineAction::kServe, true},
  };
  for (const Case& c : cases) {
    // The program name goes first, as in a real argv; the casts fit the parser's char** parameter.
    std::vector<char*> argv = {const_cast<char*>("kelvra")};
    for (const auto& a : c.args) argv.push_back(const_cast<char*>(a.c_str()));
    const ParsedCommandLine parsed =
        ParseServiceSwitches(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(parsed.action, c.action) << ::testing::PrintToString(c.args);
    EXPECT_EQ(parsed.silent, c.silent) << ::testing::PrintToString(c.args);
  }
}

}  // namespace
}  // namespace kelvra
