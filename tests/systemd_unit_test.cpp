/*
 * Checks that installing the service writes a systemd unit whose ExecStart runs the executable
 * from any path. A plain path stays bare, a path with a space is quoted, and % is doubled. Paths
 * with a double quote, apostrophe, backslash or newline are refused with an error naming the path,
 * and no unit file is written. KELVRA_UNIT_DIR points the installer at a temporary directory.
 */
#include "os/systemd_unit.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/service_names.h"
#include "tests/test_support.h"

namespace kelvra {
namespace {

TEST(ServiceInstall, UnitStartsTheProgramWhereverItLies) {
  struct Case {
    const char* executable;
    const char* exec_start;  // nullptr: installation refused
  };
  const Case cases[] = {
      {"/opt/kelvra/kelvra", "ExecStart=/opt/kelvra/kelvra\n"},
      {"/opt/disk tools/kelvra", "ExecStart=\"/opt/disk tools/kelvra\"\n"},
      {"/opt/100%/kelvra", "ExecStart=/opt/100%%/kelvra\n"},
      {"/opt/a\"b/kelvra", nullptr},
      {"/opt/a'b/kelvra", nullptr},
      {"/opt/a\\b/kelvra", nullptr},
      {"/opt/a\nUser=nobody/kelvra", nullptr},
  };
  testing_support::ScopedTempDir units;
  ::setenv("KELVRA_UNIT_DIR", units.path().c_str(), 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.executable);
    const std::string unit_file = units.path() + "/KelvraService.service";
    // Removing the unit before each case keeps an earlier case's file from satisfying a refused
    // case's empty-file check.
    std::remove(unit_file.c_str());
    std::string error;
    const bool installed = InstallUnit({kServiceName, kServiceDisplayName, c.executable}, &error);
    EXPECT_EQ(installed, c.exec_start != nullptr) << error;
    if (c.exec_start != nullptr) {
      const std::string text = testing_support::ReadFileText(unit_file);
      EXPECT_NE(text.find(c.exec_start), std::string::npos);
      EXPECT_NE(text.find("\nExecReload=/bin/kill -HUP $MAINPID\n"), std::string::npos);
    } else {
      EXPECT_NE(error.find(c.executable), std::string::npos) << error;
      EXPECT_EQ(testing_support::ReadFileText(unit_file), "");
    }
  }
  ::unsetenv("KELVRA_UNIT_DIR");
}

}  // namespace
}  // namespace kelvra
