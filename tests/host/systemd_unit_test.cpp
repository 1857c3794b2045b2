/*
 * Tests the systemd unit that installation writes: how the executable path is quoted or escaped in
 * ExecStart and ExecReload, which paths are refused, and the restart policy. KELVRA_UNIT_DIR
 * points the unit directory at a temporary one for each test. The last test runs install and
 * uninstall through RunServiceApplication with recording hooks, and checks that only a copy
 * without a packaged unit name writes its own unit file.
 */
#include "host/systemd_unit.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/exit_status.h"
#include "host/service_application.h"
#include "identity/service_names.h"
#include "tests/fixtures/test_support.h"

namespace kelvra {
namespace {

TEST(ServiceInstall, UnitStartsTheProgramWhereverItLies) {
  struct Case {
    const char* executable;
    const char* exec_start;  // nullptr: installation refused
    const char* exec_reload;
  };
  // A path with a space is quoted and "%" is doubled. Paths with a double quote, an apostrophe, a
  // backslash or a newline are refused, so the newline case cannot add a line such as User= to the
  // unit.
  const Case cases[] = {
      {"/opt/kelvra/kelvra", "ExecStart=/opt/kelvra/kelvra\n",
       "\nExecReload=/opt/kelvra/kelvra --reload $MAINPID\n"},
      {"/opt/disk tools/kelvra", "ExecStart=\"/opt/disk tools/kelvra\"\n",
       "\nExecReload=\"/opt/disk tools/kelvra\" --reload $MAINPID\n"},
      {"/opt/100%/kelvra", "ExecStart=/opt/100%%/kelvra\n",
       "\nExecReload=/opt/100%%/kelvra --reload $MAINPID\n"},
      {"/opt/a\"b/kelvra", nullptr, nullptr},
      {"/opt/a'b/kelvra", nullptr, nullptr},
      {"/opt/a\\b/kelvra", nullptr, nullptr},
      {"/opt/a\nUser=nobody/kelvra", nullptr, nullptr},
  };
  testing_support::ScopedTempDir units;
  ::setenv("KELVRA_UNIT_DIR", units.path().c_str(), 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.executable);
    const std::string unit_file = units.path() + "/KelvraService.service";
    // Deleting the unit file before each case keeps a file from an earlier case from hiding a
    // refused installation that should leave nothing behind.
    std::remove(unit_file.c_str());
    std::string error;
    const bool installed = InstallUnit({kServiceName, kServiceDisplayName, c.executable}, &error);
    EXPECT_EQ(installed, c.exec_start != nullptr) << error;
    if (c.exec_start != nullptr) {
      const std::string text = testing_support::ReadFileText(unit_file);
      EXPECT_NE(text.find(c.exec_start), std::string::npos);
      // No /bin/kill: a minimal system lacks it, and the client answers.
      EXPECT_NE(text.find(c.exec_reload), std::string::npos) << text;
    } else {
      // A refusal must name the rejected path in the error and write no unit file.
      EXPECT_NE(error.find(c.executable), std::string::npos) << error;
      EXPECT_EQ(testing_support::ReadFileText(unit_file), "");
    }
  }
  ::unsetenv("KELVRA_UNIT_DIR");
}

// A copy installed by hand is kept down, as the packaged one is, after the
// exit statuses that need the administrator.
TEST(ServiceInstall, UnitDoesNotRestartOnErrorsARestartCannotCure) {
  const std::string text = UnitFileText({kServiceName, kServiceDisplayName, "/opt/kelvra/kelvra"});
  EXPECT_NE(text.find("\nRestart=on-failure\n"), std::string::npos) << text;
  // Checks the exact lines, bounded by newlines, so that a longer list or another restart mode
  // fails the test.
  EXPECT_NE(text.find("\nRestartPreventExitStatus=65 78\n"), std::string::npos) << text;
}

// A module with no work whose stop request succeeds at once, so install and uninstall run without
// a real service body.
class IdleModule : public ServiceModule {
 public:
  void Execute(ServiceThread&) override {}
  bool EndedByError() const override { return false; }
  void OnStop(bool& stopped) override { stopped = true; }
  void OnShutdown() override {}
};

// Kept at file scope so the capture-less hook lambdas can record the order in which they are
// called.
std::vector<std::string> hook_calls;

// A hand-installed copy writes and removes its unit; the packaged copy,
// whose unit comes with the package, leaves the unit directory alone and
// only records or removes its registry entry (the hooks).
TEST(ServiceInstall, PackagedCopyLeavesUnitsToThePackageAndRunsOnlyTheHooks) {
  struct Case {
    const char* packaged_unit;
    bool writes_unit;
  };
  // An empty packaged-unit name marks a hand-installed copy that writes its own unit; a named one
  // relies on the package's unit.
  const Case cases[] = {{"", true}, {"kelvra.service", false}};
  testing_support::ScopedTempDir units;
  ::setenv("KELVRA_UNIT_DIR", units.path().c_str(), 1);
  const std::string unit_file = units.path() + "/KelvraService.service";
  InstallHooks hooks;
  hooks.install = [](const std::string&, std::string*) {
    hook_calls.push_back("install");
    return true;
  };
  hooks.uninstall = [](std::string*) {
    hook_calls.push_back("uninstall");
    return true;
  };
  IdleModule module;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.packaged_unit);
    hook_calls.clear();
    const ServiceProperties properties{kServiceName, kServiceDisplayName, c.packaged_unit};
    EXPECT_EQ(RunServiceApplication(ApplicationAction::kInstall, true, properties, module, hooks),
              kExitOk);
    EXPECT_EQ(std::filesystem::exists(unit_file), c.writes_unit);
    EXPECT_EQ(RunServiceApplication(ApplicationAction::kUninstall, true, properties, module, hooks),
              kExitOk);
    EXPECT_FALSE(std::filesystem::exists(unit_file));
    EXPECT_EQ(hook_calls, (std::vector<std::string>{"install", "uninstall"}));
    // After uninstall only directories may remain, so neither case may leave a stray unit or
    // temporary file behind.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(units.path()))
      EXPECT_TRUE(entry.is_directory()) << entry.path();
  }
  ::unsetenv("KELVRA_UNIT_DIR");
}

}  // namespace
}  // namespace kelvra
