/*
 * Checks how GetAppPath finds a program's path. For a registered name it reads the App Paths key
 * under the local-machine root and joins the key's PATH value with the name, falls back to the
 * key's default value, and gives empty text when neither exists. For an empty name it gives the
 * program directory. The second test sets a built-in program directory and checks that GetAppPath,
 * GetAppDir and the current directory all follow it until it is cleared.
 */
#include "identity/app_paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "registry/registry.h"
#include "tests/fixtures/scoped_registry_root.h"
#include "tests/fixtures/test_support.h"

namespace kelvra {
namespace {

using testing_support::KelvraTest;
using testing_support::ScopedRegistryRoot;

class RegisteredAppPathTest : public KelvraTest {
 protected:
  ScopedRegistryRoot root_;
};

TEST_F(RegisteredAppPathTest, PathValueOrDefaultValue) {
  // The trailing backslash lets each case's name be appended directly to form its key path.
  const char kAppPaths[] = "\\Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";
  const struct {
    const char* name;
    const char* path;  // nullptr: no "Path" value
    const char* default_value;
    const char* expected;
  } kCases[] = {
      {"ends-backslash.exe", "C:\\Tools\\", "", "C:\\Tools\\ends-backslash.exe"},
      {"ends-semicolon.exe", "C:\\Tools;", "", "C:\\Tools\\\\ends-semicolon.exe"},
      {"first-double.exe", "C:\\A\\\\B\\", "", "C:\\A\\B\\\\first-double.exe"},
      {"first-semicolon.exe", "C:\\A;D:\\B;", "", "C:\\A\\D:\\B;\\first-semicolon.exe"},
      {"default.exe", nullptr, "/opt/default/default", "/opt/default/default"},
      {"nothing.exe", nullptr, nullptr, ""},
  };
  // Each case writes its values under a key of its own named after the program, so the cases do
  // not see each other's values.
  for (const auto& c : kCases) {
    Registry registry;
    registry.SetRootKey(RootKey::kLocalMachine);
    ASSERT_TRUE(registry.OpenKey(std::string(kAppPaths) + c.name, true));
    // A nullptr field means that value is never written, which is how the cases reach the
    // default-value and nothing-at-all branches.
    if (c.path != nullptr) registry.WriteString("PATH", c.path);
    if (c.default_value != nullptr) registry.WriteString("", c.default_value);
    // Streaming the name labels which case failed.
    EXPECT_EQ(GetAppPath(c.name), c.expected) << c.name;
  }
  // A name with no key at all gives empty text rather than an error.
  EXPECT_EQ(GetAppPath("not-registered.exe"), "");
}

// The packaged service keeps its data apart from its executable: a built-in
// program directory stands in for the executable's, with its separator,
// and becomes the current directory; without one, the executable's own
// directory is the program directory again.
TEST_F(KelvraTest, BuiltInProgramDirStandsInForTheExecutablesDirectory) {
  testing_support::ScopedTempDir data;
  struct Case {
    std::string built_in;
    std::string expected;
  };
  // Taken before any built-in directory is set, so it is the executable's own directory; the last
  // case expects exactly this back.
  const std::string own = GetAppPath("");
  const Case cases[] = {
      {data.path(), data.path() + "/"},
      {data.path() + "/", data.path() + "/"},
      {"", own},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.built_in);
    SetBuiltInProgramDir(c.built_in);
    EXPECT_EQ(GetAppPath(""), c.expected);
    EXPECT_EQ(GetAppDir(), c.expected);
    // equivalent compares filesystem entries, so the trailing slash in expected does not matter
    // here.
    EXPECT_TRUE(std::filesystem::equivalent(std::filesystem::current_path(), c.expected));
  }
  // Cleared so the built-in directory does not outlast this test.
  SetBuiltInProgramDir("");
  // rfind from position 0 is a prefix test: the fixture's executable lives under its temporary
  // directory.
  EXPECT_EQ(own.rfind(dir_.path(), 0), 0u) << own;
}

}  // namespace
}  // namespace kelvra
