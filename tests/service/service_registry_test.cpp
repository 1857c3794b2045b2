/*
 * Tests how the service's registry key is created, filled and removed. RegisterServiceKey creates
 * the key with its start values. SetServiceRegistry later opens that key and writes DisplayName
 * and Description from GlobalSettings. RemoveServiceKey deletes the key. ScopedRegistryRoot keeps
 * each test's registry in a directory of its own, and ServiceValue reads values back as text for
 * comparison. debug.txt holds the key path when the key cannot be opened and "OK" once it opens.
 * Only a value write that fails produces an exception report, beeps and a log line; a key that
 * cannot be opened produces none of these.
 */
#include "service/service_registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <pugixml.hpp>
#include <string>
#include <utility>
#include <vector>

#include "common/date_time.h"
#include "identity/global_settings.h"
#include "registry/registry.h"
#include "tests/fixtures/fault_injection_env.h"
#include "tests/fixtures/scoped_registry_root.h"
#include "tests/fixtures/test_support.h"

namespace kelvra {
namespace {

using testing_support::FaultInjectionEnv;
using testing_support::KelvraTest;
using testing_support::ScopedRegistryRoot;

// Written by RegisterServiceKey, and expected verbatim in debug.txt whenever SetServiceRegistry
// cannot open the key.
constexpr char kServiceKey[] = "\\System\\CurrentControlSet\\Services\\KelvraService";

class ServiceRegistryTest : public KelvraTest {
 protected:
  void SetUp() override {
    KelvraTest::SetUp();
    GlobalSettings.SelfName = "KelvraService";
    GlobalSettings.DisplayName = "Disk space monitor";
    GlobalSettings.Company = "Quorvane";
    GlobalSettings.Version = "1.0.0.1";
    // Taken from the fake clock, so the start time in the description is fixed at 18/04/2017
    // 15:38:02.
    GlobalSettings.StartTime = env_.now;
    // The refused-write test expects "{timestamp}" replaced by 20170418153802000, which is the
    // clock's start with milliseconds.
    GlobalSettings.ExceptionFile = "EXCEPTION-WOLTRAX-{timestamp}.XML";
    event_log().Level = 7;
    event_log().BaseName = "WOLTRAX";
    event_log().AppName = "WOLTRAX";
    event_log().DaysOfFilesRetained = 7;
    event_log().LastDay = DayNumber(env_.now);
  }

  void Install() {
    std::string error;
    // Registers with a fixed image path. On failure, the error text from RegisterServiceKey is
    // shown.
    ASSERT_TRUE(RegisterServiceKey("/opt/kelvra/kelvra", &error)) << error;
  }

  // A value of the service's key; "<missing>" when it is not there.
  static std::string ServiceValue(const std::string& name) {
    Registry registry(kKeyRead);
    registry.SetRootKey(RootKey::kLocalMachine);
    // A key that does not open gives "<no key>", which keeps an absent key apart from an absent
    // value.
    if (!registry.OpenKey(kServiceKey, false)) return "<no key>";
    if (!registry.ValueExists(name)) return "<missing>";
    // DWORD values come back as decimal text, so every value can be compared as a string; Start,
    // for example, reads "2".
    return registry.GetDataType(name) == ValueType::kDword
               ? std::to_string(registry.ReadInteger(name))
               : registry.ReadString(name);
  }

  // Holds the registry in a test directory for the fixture's lifetime; Point moves it to another
  // path.
  ScopedRegistryRoot root_;
};

TEST_F(ServiceRegistryTest, NotInstalledAnswersFalseAndLogsNothing) {
  // Covers an existing empty root and a root path that does not exist; neither may hold the key.
  const std::string kRoots[] = {root_.path(), root_.path() + "/missing"};
  for (const std::string& root : kRoots) {
    root_.Point(root);
    EXPECT_FALSE(SetServiceRegistry(event_log(), "")) << root;
    EXPECT_EQ(ReadProgramFile("debug.txt"), kServiceKey) << root;
    EXPECT_EQ(ServiceValue("Description"), "<no key>") << root;
  }
  // A key that is not there is a quiet false: no log file and no exception report.
  EXPECT_TRUE(env_.FindFiles("", "WOLTRAX", "csv").empty());
  EXPECT_TRUE(env_.FindFiles("", "EXCEPTION", "xml").empty());
}

TEST_F(ServiceRegistryTest, InstalledServiceGetsItsValues) {
  const TDateTime start = env_.now;
  const struct {
    const char* what;
    std::string display_name;
    std::string description;
    TDateTime start_time;
    std::string expected_display_name;
    std::string expected_description;
  } kCases[] = {
      {"composed", "Disk space monitor", "", start, "Disk space monitor",
       "Quorvane v1.0.0.1 started at 18/04/2017 15:38:02"},
      {"empty display name keeps the old one", "", "", start, "Kelvra Srvc",
       "Quorvane v1.0.0.1 started at 18/04/2017 15:38:02"},
      {"description handed in", "Disk space monitor", " Own \"text\"; v2 ", start,
       "Disk space monitor", " Own \"text\"; v2 "},
      {"no start time", "Disk space monitor", "", 0, "Disk space monitor",
       "Quorvane v1.0.0.1 started at "},
  };
  for (const auto& c : kCases) {
    // Each case installs again, which resets DisplayName to the registration's "Kelvra Srvc". The
    // empty-display-name case relies on this, since an empty name leaves the old value in place.
    Install();
    GlobalSettings.DisplayName = c.display_name;
    GlobalSettings.StartTime = c.start_time;
    // With an empty description, the text is composed as Company, " v", Version, " started at "
    // and StartTime. A StartTime of 0 leaves the time part empty. A non-empty description is
    // stored exactly, including spaces and quotes.
    EXPECT_TRUE(SetServiceRegistry(event_log(), c.description)) << c.what;
    EXPECT_EQ(ReadProgramFile("debug.txt"), "OK") << c.what;
    EXPECT_EQ(ServiceValue("DisplayName"), c.expected_display_name) << c.what;
    EXPECT_EQ(ServiceValue("Description"), c.expected_description) << c.what;
    EXPECT_EQ(ServiceValue("ImagePath"), "/opt/kelvra/kelvra") << c.what;
  }
  // Successful writes add no line to the log.
  EXPECT_TRUE(env_.FindFiles("", "WOLTRAX", "csv").empty());
}

TEST_F(ServiceRegistryTest, RefusedValueGivesReportAndLogLine) {
  // The report name holds the fake clock's moment at millisecond precision, so it is the same in
  // every case.
  const std::string report = ProgramPath("EXCEPTION-WOLTRAX-20170418153802000.XML");
  const struct {
    const char* what;
    std::string throw_message;  // empty: the write is refused quietly
    std::string logged;         // class and message as the log line shows them
  } kCases[] = {
      {"refused", "",
       "[Classname=ERegistryException][Message=Failed to set data for 'Description']"},
      {"raised with line breaks", "Disk\r\nfull\rnow\nagain\r\r\n\r\nend",
       "[Classname=EInOutError][Message=Disk full\rnow\nagain\r  end]"},
  };
  // Wraps env_, so files and the clock stay shared while only the injected faults differ.
  FaultInjectionEnv refusing(&env_);
  for (const auto& c : kCases) {
    // Installs through the plain env_, so the fault cannot touch the registration itself.
    SetEnvForTesting(&env_);
    Install();
    // Removing the log and clearing the beeps makes each case's log line and tones its own.
    env_.DeleteFile("WOLTRAX-20170418.CSV");
    env_.beeps.clear();
    refusing.ClearFaults();
    refusing.FailReplaces(FaultInjectionEnv::kAlways, "=description", c.throw_message);
    SetEnvForTesting(&refusing);
    // Set so the log line can be checked for "[CoInitializeCount=3]".
    GlobalSettings.CoInitializeCount = 3;

    EXPECT_FALSE(SetServiceRegistry(event_log(), "")) << c.what;

    // "OK" and a written DisplayName show that the key opened and DisplayName was set before the
    // refused Description write.
    EXPECT_EQ(ReadProgramFile("debug.txt"), "OK") << c.what;
    EXPECT_EQ(ServiceValue("DisplayName"), "Disk space monitor") << c.what;
    EXPECT_EQ(ServiceValue("Description"), "<missing>") << c.what;
    // The report must be well-formed XML; xmllint exits with 0 only in that case.
    const std::string command = "xmllint --noout '" + report + "' 2>/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0) << c.what;
    pugi::xml_document document;
    ASSERT_TRUE(document.load_file(report.c_str())) << c.what;
    EXPECT_STREQ(document.child("xml").child("Exception").child("Trace").text().get(), "100");
    // Four tones of 50 each, each one at twice the frequency of the one before.
    const std::vector<std::pair<uint32_t, uint32_t>> kTones = {
        {200, 50}, {400, 50}, {800, 50}, {1600, 50}};
    EXPECT_EQ(env_.beeps, kTones) << c.what;
    // In the second case's message, each "\r\n" becomes one space while a lone "\r" or "\n" stays.
    // For example, "again\r\r\n\r\nend" turns into "again\r  end". The trace value matches the
    // report's Trace element.
    EXPECT_EQ(ReadProgramFile("WOLTRAX-20170418.CSV"),
              "15:38:02,\"[15:38:02.000]\",\"WOLTRAX   \",30000,\""
              "[Function=tessix.SetServiceRegistry][Version=1.0.0.1]" +
                  c.logged + "[Trace=100][Filename=" + report +
                  "][CoInitializeCount=3][Notes=]\"\r\n")
        << c.what;
  }
}

TEST_F(ServiceRegistryTest, KeyThatMayNotBeWrittenDoesNotOpen) {
  Install();
  // Keys are stored as lowercase directories under the root, one per path component.
  const std::string key_directory = root_.path() +
                                    "/hkey_local_machine/system/currentcontrolset/services/"
                                    "kelvraservice";
  const struct {
    const char* what;
    bool through_env;  // refused by the environment, else by the directory's mode
  } kCases[] = {
      {"refused by the environment", true},
      {"directory without write permission", false},
  };
  FaultInjectionEnv denying(&env_);
  denying.DenyDirectory("/kelvraservice");
  for (const auto& c : kCases) {
    // Root ignores mode bits, so a 0555 directory would not refuse root.
    if (!c.through_env && ::geteuid() == 0) continue;  // root may write any mode
    SetEnvForTesting(c.through_env ? static_cast<Env*>(&denying) : &env_);
    if (!c.through_env) {
      // 0555 keeps the key directory readable but not writable.
      ASSERT_EQ(::chmod(key_directory.c_str(), 0555), 0);
    }

    EXPECT_FALSE(SetServiceRegistry(event_log(), "")) << c.what;

    // The write mode is restored before the checks, so later cases and cleanup can write there.
    if (!c.through_env) ::chmod(key_directory.c_str(), 0755);
    SetEnvForTesting(&env_);
    // A key that may not be written fails like a missing key: the path goes to debug.txt, and no
    // log line, exception report or Exception.txt is written.
    EXPECT_EQ(ReadProgramFile("debug.txt"), kServiceKey) << c.what;
    EXPECT_EQ(ServiceValue("Description"), "<missing>") << c.what;
    EXPECT_FALSE(ProgramFileExists("WOLTRAX-20170418.CSV")) << c.what;
    EXPECT_TRUE(env_.FindFiles("", "EXCEPTION", "XML").empty()) << c.what;
    EXPECT_FALSE(ProgramFileExists("Exception.txt")) << c.what;
  }
}

TEST_F(ServiceRegistryTest, RegisterAndRemoveTheServiceKey) {
  Install();
  const std::pair<const char*, const char*> kValues[] = {
      {"DisplayName", "Kelvra Srvc"},
      {"ImagePath", "/opt/kelvra/kelvra"},
      {"Start", "2"},
      {"Type", "16"},
      {"ErrorControl", "1"},
      {"ObjectName", "LocalSystem"},
  };
  // Registration writes these six values. Start, Type and ErrorControl are DWORDs and show as
  // decimal text.
  for (const auto& [name, value] : kValues) EXPECT_EQ(ServiceValue(name), value) << name;
  {
    Registry registry(kKeyRead);
    registry.SetRootKey(RootKey::kLocalMachine);
    ASSERT_TRUE(registry.OpenKey(kServiceKey, false));
    EXPECT_EQ(registry.GetDataType("Start"), ValueType::kDword);
    EXPECT_EQ(registry.GetDataType("ImagePath"), ValueType::kString);
  }

  std::string error;
  EXPECT_TRUE(RemoveServiceKey(&error)) << error;
  EXPECT_EQ(ServiceValue("ImagePath"), "<no key>");
  // A second removal finds no key, so it fails and sets error text.
  EXPECT_FALSE(RemoveServiceKey(&error));
  EXPECT_FALSE(error.empty());

  // A registry root that is a plain file cannot hold keys.
  WriteProgramFile("not-a-directory", "");
  // Keys need directories, so a root that is a plain file fails the key's creation with the
  // message checked below.
  root_.Point(ProgramPath("not-a-directory"));
  error.clear();
  EXPECT_FALSE(RegisterServiceKey("/opt/kelvra/kelvra", &error));
  EXPECT_EQ(error, std::string("Failed to create key ") + kServiceKey);
  EXPECT_FALSE(SetServiceRegistry(event_log(), ""));
}

}  // namespace
}  // namespace kelvra
