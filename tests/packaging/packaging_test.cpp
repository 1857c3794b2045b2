// What the Debian package ships beside the executable, checked against the
// program: the settings conffile, the unit, and the packaged executable.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/exit_status.h"
#include "settings/settings.h"
#include "tests/fixtures/test_support.h"

namespace kelvra {
namespace {

using testing_support::KelvraTest;

std::string SourceFile(const std::string& name) {
  return testing_support::ReadFileText(std::string(KELVRA_SOURCE_DIR) + "/" + name);
}

// Each "Key=value" line of a unit's [Service] and [Install] sections, values
// of repeated keys joined by a blank.
std::map<std::string, std::string> UnitSettings(const std::string& text) {
  std::map<std::string, std::string> settings;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t equals = line.find('=');
    if (line.empty() || line[0] == '#' || line[0] == '[' || equals == std::string::npos) continue;
    std::string& value = settings[line.substr(0, equals)];
    value += (value.empty() ? "" : " ") + line.substr(equals + 1);
  }
  return settings;
}

// The conffile is what the service itself would write on its first start,
// so a packaged and a hand-installed service start from the same settings.
TEST_F(KelvraTest, PackagedSettingsAreTheDefaultsTheServiceWrites) {
  const std::string packaged = SourceFile("packaging/Kelvra.dat");
  ASSERT_FALSE(packaged.empty());
  ResetSettingsForTesting();
  ASSERT_TRUE(LoadSettings());
  EXPECT_EQ(ReadProgramFile("Kelvra.dat"), packaged);
}

// The unit starts the packaged executable as its own user, lets it write
// only its data directory (the built-in program directory), and keeps it
// down after the exit statuses a restart cannot cure.
TEST(PackagedUnit, MatchesTheProgramItStarts) {
  const auto unit = UnitSettings(SourceFile("packaging/kelvra.service"));
  const std::string program_dir = KELVRA_PACKAGED_PROGRAM_DIR;
  const struct {
    const char* key;
    std::string value;
  } expected[] = {
      {"Type", "notify"},
      {"ExecStart", "/usr/sbin/kelvra"},
      {"User", "kelvra"},
      {"StateDirectory", program_dir.substr(program_dir.rfind('/') + 1)},
      {"ProtectSystem", "strict"},
      {"Restart", "on-failure"},
      {"RestartPreventExitStatus",
       std::to_string(kExitDataError) + " " + std::to_string(kExitConfigError)},
      {"CapabilityBoundingSet", ""},
      {"WantedBy", "multi-user.target"},
  };
  for (const auto& e : expected) {
    const auto found = unit.find(e.key);
    ASSERT_NE(found, unit.end()) << e.key;
    EXPECT_EQ(found->second, e.value) << e.key;
  }
  EXPECT_EQ(program_dir.rfind("/var/lib/", 0), 0u) << program_dir;
}

// The packaged executable names its data directory, not its own one.
TEST(PackagedUnit, PackagedExecutableHelpNamesItsProgramDirectory) {
  const struct {
    const char* executable;
    std::string directory;
  } cases[] = {
      {KELVRA_PACKAGED_EXE_PATH, std::string(KELVRA_PACKAGED_PROGRAM_DIR) + "/"},
      {KELVRA_EXE_PATH,
       std::string(KELVRA_EXE_PATH).substr(0, std::string(KELVRA_EXE_PATH).rfind('/') + 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.executable);
    const std::string command = std::string(c.executable) + " --help";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string help;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) help.append(buffer, n);
    const int status = ::pclose(pipe);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == kExitOk);
    EXPECT_NE(help.find("Program directory (current while it runs): " + c.directory + "\n"),
              std::string::npos)
        << help;
  }
}

}  // namespace
}  // namespace kelvra
