/*
 * Tests the exception report writer. SaveExceptionRecAsXML builds a file name from the record's
 * template and the fake clock, writes the record as XML elements in a fixed order and can play
 * tones. When a step fails, it instead appends a fallback line to Exception.txt. The fixture pins
 * the clock and the global identity fields, and TearDown clears any injected failure.
 * AppendTimestampedLine's append and delete behaviour is checked last.
 */
#include "report/exception_report.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <pugixml.hpp>
#include <string>
#include <utility>
#include <vector>

#include "identity/global_settings.h"
#include "tests/fixtures/fault_injection_env.h"
#include "tests/fixtures/scoped_registry_root.h"
#include "tests/fixtures/test_support.h"

namespace kelvra {
namespace {

using testing_support::FaultInjectionEnv;
using testing_support::KelvraTest;

// Checks a file with an XML parser that shares nothing with the writer.
bool WellFormedXml(const std::string& path) {
  // The path is single-quoted for the shell. xmllint exits with 0 only when the file parses, and
  // its messages are discarded.
  const std::string command = "xmllint --noout '" + path + "' 2>/dev/null";
  return std::system(command.c_str()) == 0;
}

class ExceptionReportTest : public KelvraTest {
 protected:
  void SetUp() override {
    KelvraTest::SetUp();
    // A fixed clock turns every {timestamp} into the same digits seen in the expected names.
    env_.SetNow(2017, 4, 18, 15, 38, 5, 123);
    GlobalSettings.SelfName = "KelvraService";
    GlobalSettings.Version = "1.0.0.1";
    GlobalSettings.HostName = "SRV1";
  }
  void TearDown() override {
    // Resets any failure point a test injected so it cannot carry over into the next test.
    FailExceptionReportAtForTesting(0, "");
    KelvraTest::TearDown();
  }

  // Every caller gets the same function, class and message, and only the file-name template
  // varies.
  static tExceptionRec Record(const std::string& file_name) {
    tExceptionRec rec;
    rec.Function = "tessix.SetServiceRegistry";
    rec.ClassName = "ERegistryException";
    rec.Message = "Failed to set data for 'Description'";
    rec.Trace = 100;
    rec.FileName = file_name;
    return rec;
  }
};

TEST_F(ExceptionReportTest, ReportHoldsTheElementsInOrder) {
  // 90061001 ms is 1 day + 1 h + 1 min + 1 s + 1 ms, expected as "0w1d1h1m1s"; the spare
  // millisecond is dropped.
  env_.ticks = 90061001;
  // DateTime uses this time separator, so the expected time shows dots instead of colons.
  env_.formats.TimeSeparator = ".";
  tExceptionRec rec = Record("EXCEPTION-WOLTRAX-{timestamp}.XML");
  rec.Trace = 4711;
  // Markup, quotes, control characters and a byte of the upper half.
  const char kMessage[] = "a<b>&\"c\"'d' \x01\x1F\t\xE9 ]]> end\0x";
  // Subtracting one drops only the literal's terminator, keeping the embedded NUL and the 'x'
  // after it. The expected text shows the NUL and the other control characters as '?', while the
  // tab and the upper-half byte pass unchanged.
  rec.Message = std::string(kMessage, sizeof kMessage - 1);
  rec.Notes = "";
  rec.Beep = true;

  // A stale value shows that the out parameter is overwritten with the full path.
  std::string file_name = "stale";
  SaveExceptionRecAsXML(event_log(), rec, file_name);

  EXPECT_EQ(file_name, ProgramPath("EXCEPTION-WOLTRAX-20170418153805123.XML"));
  ASSERT_TRUE(WellFormedXml(file_name));
  pugi::xml_document document;
  // Read the bytes as they are, so the texts compare byte for byte.
  ASSERT_TRUE(document.load_file(file_name.c_str(), pugi::parse_default, pugi::encoding_utf8));
  const pugi::xml_node root = document.document_element();
  EXPECT_STREQ(root.name(), "xml");
  // The root must hold exactly one child, the Exception element.
  EXPECT_EQ(std::distance(root.begin(), root.end()), 1);
  const std::pair<const char*, std::string> kExpected[] = {
      {"DateTime", "2017-04-18 15.38.05"},
      {"MachineUpTime", "0w1d1h1m1s"},
      {"SelfName", "KelvraService"},
      {"Version", "1.0.0.1"},
      {"Function", "tessix.SetServiceRegistry"},
      {"Trace", "4711"},
      {"HostName", "SRV1"},
      {"ClassName", "ERegistryException"},
      {"e.Message", "a<b>&\"c\"'d' ??\t\xE9 ]]> end?x"},
      {"Notes", ""},
  };
  // Walking siblings in document order checks both the names and their order, not just their
  // presence.
  pugi::xml_node child = root.child("Exception").first_child();
  for (const auto& [name, text] : kExpected) {
    ASSERT_TRUE(child) << "missing " << name;
    EXPECT_STREQ(child.name(), name);
    EXPECT_EQ(child.text().get(), text) << name;
    child = child.next_sibling();
  }
  // Fails if any element follows the last expected one.
  EXPECT_FALSE(child) << "unexpected " << child.name();
  // Byte for byte the layout that readers of older reports know.
  EXPECT_EQ(ReadProgramFile("EXCEPTION-WOLTRAX-20170418153805123.XML"),
            "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
            "<xml>\n"
            "  <Exception>\n"
            "    <DateTime>2017-04-18 15.38.05</DateTime>\n"
            "    <MachineUpTime>0w1d1h1m1s</MachineUpTime>\n"
            "    <SelfName>KelvraService</SelfName>\n"
            "    <Version>1.0.0.1</Version>\n"
            "    <Function>tessix.SetServiceRegistry</Function>\n"
            "    <Trace>4711</Trace>\n"
            "    <HostName>SRV1</HostName>\n"
            "    <ClassName>ERegistryException</ClassName>\n"
            "    <e.Message>a&lt;b&gt;&amp;\"c\"'d' ??\t\xE9 ]]&gt; end?x</e.Message>\n"
            "    <Notes></Notes>\n"
            "  </Exception>\n"
            "</xml>\n");

  // With Beep set, the fake env records these four rising pairs in order.
  const std::vector<std::pair<uint32_t, uint32_t>> kTones = {
      {200, 50}, {400, 50}, {800, 50}, {1600, 50}};
  EXPECT_EQ(env_.beeps, kTones);
  // A successful save writes no fallback line.
  EXPECT_FALSE(ProgramFileExists("Exception.txt"));
}

TEST_F(ExceptionReportTest, FileNameReplacesTheFirstTimestampOnly) {
  // Only the first lowercase {timestamp} is replaced, the match is case-sensitive, and an empty
  // template falls back to EXCEPTION-<timestamp>.XML.
  const struct {
    const char* name_template;
    const char* expected;
  } kCases[] = {
      {"EXCEPTION-WOLTRAX-{timestamp}.XML", "EXCEPTION-WOLTRAX-20170418153805123.XML"},
      {"R-{timestamp}-{timestamp}.xml", "R-20170418153805123-{timestamp}.xml"},
      {"R-{TIMESTAMP}.xml", "R-{TIMESTAMP}.xml"},
      {"fixed.xml", "fixed.xml"},
      {"", "EXCEPTION-20170418153805123.XML"},
  };
  for (const auto& c : kCases) {
    std::string file_name;
    SaveExceptionRecAsXML(event_log(), Record(c.name_template), file_name);
    EXPECT_EQ(file_name, ProgramPath(c.expected)) << c.name_template;
    EXPECT_TRUE(WellFormedXml(ProgramPath(c.expected))) << c.name_template;
  }
  EXPECT_TRUE(env_.beeps.empty());
}

TEST_F(ExceptionReportTest, FailureWritesTheFallbackLineInstead) {
  const std::string composed = ProgramPath("EXCEPTION-WOLTRAX-20170418153805123.XML");
  // This env refuses every replace onto a name ending in ".XML", so the save's last step cannot
  // place the file.
  FaultInjectionEnv refusing(&env_);
  refusing.FailReplaces(FaultInjectionEnv::kAlways, ".XML");
  const struct {
    int32_t fail_at;  // 0: the save itself is refused
    const char* marker;
    std::string message;
    std::string name;
  } kCases[] = {
      {100, "100", "injected", ""},
      {305, "305", "injected", ""},
      {420, "420", "injected", composed},
      {0, "440", "Cannot save file \"" + composed + "\"", composed},
  };
  for (const auto& c : kCases) {
    FailExceptionReportAtForTesting(c.fail_at, "injected");
    // The refusing env is used only in the case with no injected step; the other cases fail at
    // their step on the normal env.
    SetEnvForTesting(c.fail_at == 0 ? static_cast<Env*>(&refusing) : &env_);
    tExceptionRec rec = Record("EXCEPTION-WOLTRAX-{timestamp}.XML");
    rec.Beep = true;
    std::string file_name = "stale";
    SaveExceptionRecAsXML(event_log(), rec, file_name);

    // Failing at step 100 or 305 leaves the name empty, while at 420 the composed name is kept
    // even though no file exists there.
    EXPECT_EQ(file_name, c.name) << c.marker;
    // The fallback line carries the step reached, the error message and the name, ending with a
    // space and CRLF.
    EXPECT_EQ(
        ReadProgramFile("Exception.txt"),
        "18/04/2017 15:38:05: tessix.SaveExceptionRecAsXML LogRec.Trace=" + std::string(c.marker) +
            " E.Message=" + c.message + " sFileName=" + c.name + " \r\n")
        << c.marker;
    EXPECT_FALSE(env_.FileExists(composed)) << c.marker;
    // A failed save plays no tones even though Beep was set.
    EXPECT_TRUE(env_.beeps.empty()) << c.marker;
    // Deleting the fallback file lets each case read only its own line.
    env_.DeleteFile("Exception.txt");
  }
}

TEST_F(ExceptionReportTest, AppendTimestampedLineAppendsOrDeletes) {
  // Empty text deletes the file and still reports success when there is none.
  EXPECT_TRUE(AppendTimestampedLine("", "lines.txt"));
  EXPECT_FALSE(ProgramFileExists("lines.txt"));

  EXPECT_TRUE(AppendTimestampedLine("first", "lines.txt"));
  // With the time at midnight, the line carries the date alone, as the expected text shows.
  env_.SetNow(2017, 4, 19);
  EXPECT_TRUE(AppendTimestampedLine("second", "lines.txt"));
  EXPECT_EQ(ReadProgramFile("lines.txt"), "18/04/2017 15:38:05: first\r\n19/04/2017: second\r\n");

  EXPECT_TRUE(AppendTimestampedLine("", "lines.txt"));
  EXPECT_FALSE(ProgramFileExists("lines.txt"));
  // Appending fails when the directory does not exist.
  EXPECT_FALSE(AppendTimestampedLine("text", "no-such-dir/lines.txt"));
}

}  // namespace
}  // namespace kelvra
