// What the Debian package ships beside the executable, checked against the
// program: the settings conffile, the unit, the packaged executable and the
// settings manual page.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/exit_status.h"
#include "settings/settings.h"
#include "tests/fixtures/test_support.h"
#include "text/text_helpers.h"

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

// A roff line as a reader sees it: the macro name and the quotes of its
// arguments dropped, font changes and the no-hyphenation mark taken out,
// "\-" a minus, in capitals.
std::string RoffText(const std::string& line) {
  std::string text = line;
  if (!text.empty() && text[0] == '.') {
    const size_t blank = text.find(' ');
    text = blank == std::string::npos ? std::string() : text.substr(blank + 1);
  }
  text = std::regex_replace(text, std::regex(R"(\\f[BIRP])"), "");
  text = std::regex_replace(text, std::regex(R"(\\%)"), "");
  text = std::regex_replace(text, std::regex(R"(\\-)"), "-");
  text = std::regex_replace(text, std::regex("\""), "");
  return UpperAscii(text);
}

// The lines of a manual page's section, from its .SH line to the next.
std::vector<std::string> SectionLines(const std::string& page, const std::string& section) {
  std::vector<std::string> lines;
  bool inside = false;
  ForEachLine(page, [&](std::string_view line) {
    if (line.rfind(".SH ", 0) == 0) {
      inside = line.substr(4) == section;
    } else if (inside) {
      lines.emplace_back(line);
    }
  });
  return lines;
}

// Each "KEY:" the tags of a section's .TP entries name, in capitals, with
// the text of the entry's paragraph, in capitals.
std::map<std::string, std::string> TaggedKeys(const std::vector<std::string>& lines) {
  std::map<std::string, std::string> keys;
  const std::regex key(R"(([A-Z][A-Z0-9_]*):)");
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    if (lines[i] != ".TP") continue;
    std::string body;
    for (size_t k = i + 2; k < lines.size() && lines[k] != ".TP" && lines[k] != ".PP"; ++k)
      body += RoffText(lines[k]) + " ";
    const std::string tag = RoffText(lines[i + 1]);
    for (std::sregex_iterator m(tag.begin(), tag.end(), key), end; m != end; ++m)
      keys[(*m)[1]] = body;
  }
  return keys;
}

// Every string literal of the form "WORD:" in the service's own sources
// (outside tests, fuzzers, benchmarks and build directories): the
// candidates for the keys the settings parser takes, wherever its tables
// live.
std::set<std::string> KeyLikeLiterals() {
  namespace fs = std::filesystem;
  std::set<std::string> literals;
  const std::regex literal(R"re("([A-Z][A-Z0-9_]*):")re");
  for (const fs::directory_entry& top : fs::directory_iterator(KELVRA_SOURCE_DIR)) {
    const std::string name = top.path().filename().string();
    if (!top.is_directory() || name[0] == '.' || name.rfind("build", 0) == 0 || name == "tests" ||
        name == "fuzz" || name == "bench")
      continue;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(top.path())) {
      const std::string extension = entry.path().extension().string();
      if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".h")) continue;
      const std::string text = testing_support::ReadFileText(entry.path().string());
      for (std::sregex_iterator m(text.begin(), text.end(), literal), end; m != end; ++m)
        literals.insert((*m)[1]);
    }
  }
  return literals;
}

// The conffile is what the service itself would write on its first start,
// so a packaged and a hand-installed service start from the same settings,
// with one line more: the package watches every file system. Read as the
// service reads it, every line is a key that takes its value.
TEST_F(KelvraTest, PackagedSettingsAreTheDefaultsTheServiceWritesWithAllFileSystems) {
  const std::string packaged = SourceFile("packaging/Kelvra.dat");
  ASSERT_FALSE(packaged.empty());
  settings() = tSettings{};
  ASSERT_TRUE(LoadSettings(drive().Place, settings(), event_log()));
  const std::string written = ReadProgramFile("Kelvra.dat");
  EXPECT_FALSE(settings().AllFileSystems) << written;
  EXPECT_EQ(packaged, written + "AllFileSystems:Yes\r\n");

  settings() = tSettings{};
  const SettingsFindings findings = ReadSettingsText(packaged, settings(), event_log());
  int lines = 0;
  ForEachLine(packaged, [&lines](std::string_view) { ++lines; });
  EXPECT_EQ(findings.key_lines, lines);
  for (const std::string& line : findings.ignored_lines) ADD_FAILURE() << line;
  for (const std::string& value : findings.rejected) ADD_FAILURE() << value;
  EXPECT_TRUE(settings().AllFileSystems);
  EXPECT_EQ(settings().Drive, "C");
}

// Kelvra.dat(5) has an entry for every key the settings parser takes, and
// names no key it does not take; each entry gives the key's default as the
// file a start writes has it. A key added to the parser without its entry
// fails here.
TEST_F(KelvraTest, SettingsManualPageDescribesEveryKeyTheParserTakes) {
  const std::string page = SourceFile("packaging/Kelvra.dat.5");
  ASSERT_FALSE(page.empty());
  const std::map<std::string, std::string> documented = TaggedKeys(SectionLines(page, "KEYS"));

  std::set<std::string> parsed;
  for (const std::string& candidate : KeyLikeLiterals()) {
    settings() = tSettings{};
    if (ReadSettingsText(candidate + ":1\r\n", settings(), event_log()).key_lines == 1)
      parsed.insert(candidate);
  }
  // The keys of the default file show that the sources were found and read.
  std::map<std::string, std::string> defaults;
  ForEachLine(DefaultSettingsText(), [&](std::string_view line) {
    const size_t colon = line.find(':');
    defaults[UpperAscii(line.substr(0, colon))] = UpperAscii(line.substr(colon + 1));
  });
  for (const auto& d : defaults) EXPECT_EQ(parsed.count(d.first), 1u) << d.first;

  for (const std::string& key : parsed)
    EXPECT_EQ(documented.count(key), 1u) << key << ": no entry in Kelvra.dat.5";
  for (const auto& entry : documented) {
    settings() = tSettings{};
    EXPECT_EQ(ReadSettingsText(entry.first + ":1\r\n", settings(), event_log()).key_lines, 1)
        << entry.first << ": documented, but the parser takes no such key";
  }
  // "Default <value>", or the whole line, followed by no further letter or
  // digit of the value.
  const auto gives = [](const std::string& text, const std::string& value) {
    for (size_t at = text.find(value); at != std::string::npos; at = text.find(value, at + 1)) {
      const size_t after = at + value.size();
      if (after == text.size() || !std::isalnum(static_cast<unsigned char>(text[after])))
        return true;
    }
    return false;
  };
  for (const auto& d : defaults) {
    const auto entry = documented.find(d.first);
    if (entry == documented.end()) continue;
    EXPECT_TRUE(gives(entry->second, "DEFAULT " + d.second) ||
                gives(entry->second, d.first + ":" + d.second))
        << d.first << ":" << d.second << " is not the default its entry gives: " << entry->second;
  }
}

// The example file of Kelvra.dat(5) is read without a problem: every line
// but its notes is a key that takes its value.
TEST_F(KelvraTest, SettingsManualPageExampleIsSound) {
  const std::vector<std::string> lines =
      SectionLines(SourceFile("packaging/Kelvra.dat.5"), "EXAMPLE");
  std::string example;
  int entries = 0;
  bool inside = false;
  for (const std::string& line : lines) {
    if (line == ".nf") inside = true;
    if (line == ".fi") break;
    if (!inside || line == ".nf") continue;
    example += std::regex_replace(line, std::regex(R"(\\-)"), "-") + "\r\n";
    if (line[0] != '#') ++entries;
  }
  ASSERT_GT(entries, 10) << example;
  const SettingsFindings findings = ReadSettingsText(example, settings(), event_log());
  EXPECT_EQ(findings.key_lines, entries) << example;
  for (const std::string& line : findings.ignored_lines) ADD_FAILURE() << line;
  for (const std::string& value : findings.rejected) ADD_FAILURE() << value;
  EXPECT_EQ(settings().AlertPercent, 90);
  EXPECT_TRUE(settings().Metrics && settings().StatusPage);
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
      {"RestartPreventExitStatus", std::to_string(kExitDataError) + " " +
                                       std::to_string(kExitAlreadyRunning) + " " +
                                       std::to_string(kExitConfigError)},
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

// Every command of the unit runs as the service's user: none with full
// privileges (a "+", "!" or "!!" prefix, or PermissionsStartOnly), which
// would act as root in a directory that user may change.
TEST(PackagedUnit, RunsNoCommandAsRoot) {
  const std::string text = SourceFile("packaging/kelvra.service");
  const auto unit = UnitSettings(text);
  ASSERT_EQ(unit.count("User"), 1u);
  EXPECT_EQ(unit.at("User"), "kelvra");
  EXPECT_EQ(unit.count("PermissionsStartOnly"), 0u);
  int commands = 0;
  ForEachLine(text, [&commands](std::string_view line) {
    const size_t equals = line.find('=');
    if (line.rfind("Exec", 0) != 0 || equals == std::string_view::npos) return;
    ++commands;
    // The prefixes "-", "@", ":", "+", "!" and "!!" stand before the
    // command's path, in any order.
    const std::string_view command = line.substr(equals + 1);
    const std::string_view prefix = command.substr(0, command.find_first_not_of("-@:+!"));
    EXPECT_EQ(prefix.find_first_of("+!"), std::string_view::npos) << line;
  });
  EXPECT_GE(commands, 2);  // ExecStart and ExecReload
}

// The service measures every file system as the host has it, /tmp,
// /var/tmp and /home included: the unit hides none of them behind a private
// or empty directory of its own.
TEST(PackagedUnit, ShowsTheServiceTheHostsFileSystems) {
  const auto unit = UnitSettings(SourceFile("packaging/kelvra.service"));
  ASSERT_FALSE(unit.empty());
  const struct {
    const char* key;
    std::set<std::string> allowed;  // empty: the key must be absent
  } cases[] = {
      {"PrivateTmp", {"no", "false", "off", "0"}},
      {"ProtectHome", {"no", "false", "off", "0", "read-only"}},
      {"TemporaryFileSystem", {}},
      {"InaccessiblePaths", {}},
      {"BindPaths", {}},
      {"BindReadOnlyPaths", {}},
      {"RootDirectory", {}},
      {"RootImage", {}},
  };
  for (const auto& c : cases) {
    const auto found = unit.find(c.key);
    if (found == unit.end()) continue;
    EXPECT_EQ(c.allowed.count(found->second), 1u) << c.key << "=" << found->second;
  }
  EXPECT_EQ(unit.count("PrivateTmp"), 1u) << "PrivateTmp=no says that /tmp is the host's";
}

// The packaged executable names its data directory, not its own one, and
// says that its -install writes no unit (the package brings it) but only
// records the registry entry; a copy installed by hand writes its unit.
TEST(PackagedUnit, PackagedExecutableHelpNamesItsProgramDirectory) {
  const struct {
    const char* executable;
    std::string directory;
    const char* install;
    const char* not_said;
  } cases[] = {
      {KELVRA_PACKAGED_EXE_PATH, std::string(KELVRA_PACKAGED_PROGRAM_DIR) + "/",
       "  -install      record the service in its registry", "write and enable"},
      {KELVRA_EXE_PATH,
       std::string(KELVRA_EXE_PATH).substr(0, std::string(KELVRA_EXE_PATH).rfind('/') + 1),
       "  -install      write and enable the systemd unit KelvraService.service",
       "comes\n                with the package"},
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
    EXPECT_NE(help.find(c.install), std::string::npos) << help;
    EXPECT_EQ(help.find(c.not_said), std::string::npos) << help;
  }
}

}  // namespace
}  // namespace kelvra
