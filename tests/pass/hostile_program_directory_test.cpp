// Program directories with links, directories and pipes planted where the
// service's files go: nothing outside is written, the refusal is logged
// naming the file, and the pass goes on (a history file ends it, loudly).

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/errors.h"
#include "history/history_store.h"
#include "identity/global_settings.h"
#include "os/own_paths.h"
#include "pass/check_pass.h"
#include "report/event_log.h"
#include "report/exception_report.h"
#include "report/refused_write.h"
#include "settings/settings.h"
#include "tests/fixtures/test_support.h"

namespace kelvra {
namespace {

using testing_support::KelvraTest;
using testing_support::ReadFileText;
using testing_support::ScopedTempDir;

// The CSV log's name. Cases below that plant on this exact name skip reading the log back, because
// the log itself is then what stands in the way.
constexpr char kCsv[] = "WOLTRAX-20170418.CSV";
constexpr int64_t kTotal = 118000000000;
constexpr int64_t kUsed = 45210887168;
// What a ring file planted as a link would let the pass read: valid ring
// lines, so that the pass gets as far as writing.
constexpr char kSecret[] = "7-100\r\n";

// The kinds of entry Plant can put where a program file belongs. kDanglingLink points at
// outside_/created, which does not exist, so anything created through the link shows up in
// ExpectOutsideUntouched.
enum class Planted { kLink, kDanglingLink, kDirectory, kFifo };

// Bytes and modification time of the secret file. Keeping both lets a rewrite that leaves the same
// bytes still be caught.
struct Snapshot {
  std::string contents;
  timespec mtime{};
};

class HostileProgramDirectoryTest : public KelvraTest {
 protected:
  // The refused-write memory is cleared first, so each test's first refusal is logged rather than
  // held back as already logged that day.
  void SetUp() override {
    KelvraTest::SetUp();
    ResetRefusedWritesForTesting();
    settings().Drive = "C";
    settings().Title = "KELVRA";
    settings().LogFile = "KELVRA.RING";
    settings().JpgFile = "KELVRA.JPG";
    settings().i64Min = 0;  // so that the first pass draws the chart
    settings().i64Max = -1;
    event_log().Level = 7;
    event_log().BaseName = "WOLTRAX";
    event_log().AppName = "WOLTRAX";
    event_log().SyslogHost = "127.0.0.1";
    GlobalSettings.HostName = "SRV1";
    GlobalSettings.ExceptionFile = "EXCEPTION-WOLTRAX-{timestamp}.XML";
    // Maps "/" to the disk figures, so the pass has a drive to report on.
    env_.disks["/"] = DiskSpace{kTotal, kTotal - kUsed};
    // The secret is written and stat'ed before any case runs. The ASSERT ends SetUp if stat fails,
    // instead of keeping an empty snapshot.
    std::ofstream(Secret(), std::ios::binary) << kSecret;
    struct stat st {};
    ASSERT_EQ(::stat(Secret().c_str(), &st), 0);
    secret_before_ = {kSecret, st.st_mtim};
  }
  // Clearing the refusal memory again keeps it from carrying into whatever runs next.
  void TearDown() override {
    ResetRefusedWritesForTesting();
    KelvraTest::TearDown();
  }

  // The secret lives in outside_, a temporary directory apart from dir_. Every planted link points
  // into outside_.
  std::string Secret() const { return outside_.path() + "/shadow"; }

  // Creates the hostile entry at the program path for name. The filesystem calls throw on failure.
  // A failed mkfifo trips an ASSERT, which only returns from Plant, so the failure is recorded and
  // the calling loop goes on.
  void Plant(const std::string& name, Planted planted) {
    const std::string path = ProgramPath(name);
    switch (planted) {
      case Planted::kLink:
        std::filesystem::create_symlink(Secret(), path);
        break;
      case Planted::kDanglingLink:
        std::filesystem::create_symlink(outside_.path() + "/created", path);
        break;
      case Planted::kDirectory:
        std::filesystem::create_directory(path);
        break;
      case Planted::kFifo:
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        break;
    }
  }

  // Nothing outside the program directory was written or created.
  void ExpectOutsideUntouched(const std::string& what) const {
    // This stat checks the secret's own path. A failure returns from this helper before the
    // content and time checks.
    struct stat st {};
    ASSERT_EQ(::stat(Secret().c_str(), &st), 0) << what;
    EXPECT_EQ(ReadFileText(Secret()), secret_before_.contents) << what;
    // Seconds and nanoseconds are both compared, so even a write of identical bytes is detected.
    EXPECT_EQ(st.st_mtim.tv_sec, secret_before_.mtime.tv_sec) << what;
    EXPECT_EQ(st.st_mtim.tv_nsec, secret_before_.mtime.tv_nsec) << what;
    // outside_/created is the dangling link's target. Its existence would mean a write went
    // through that link.
    EXPECT_FALSE(std::filesystem::exists(outside_.path() + "/created")) << what;
  }

  // The 30011 texts among the datagrams (which carry every recorded line,
  // also when the CSV file cannot be written).
  std::vector<std::string> RefusalsSent() const {
    // Only datagrams sent since the last ForgetSent are scanned. For each one holding the marker,
    // the text after it is kept. The marker "%WOLTRAX: 30011: " is 17 characters long, hence the
    // offset of 17.
    std::vector<std::string> found;
    const std::vector<std::string> payloads = env_.SentPayloads();
    for (size_t i = sent_before_; i < payloads.size(); ++i) {
      const std::string& payload = payloads[i];
      const size_t at = payload.find("%WOLTRAX: 30011: ");
      if (at != std::string::npos) found.push_back(payload.substr(at + 17));
    }
    return found;
  }

  // Datagrams sent before the case at hand.
  void ForgetSent() { sent_before_ = env_.SentPayloads().size(); }

  // The directory that planted links and hard links point into, kept apart from the program
  // directory dir_.
  ScopedTempDir outside_;
  Snapshot secret_before_;
  // Index into env_.SentPayloads() where the current case's datagrams begin.
  size_t sent_before_ = 0;
};

// Builds the exact 30011 text expected. For example, Refusal("tessix.LogEntry", kCsv, kLinkReason)
// gives "[Function=tessix.LogEntry][File=WOLTRAX-20170418.CSV][Error=a symbolic link stands in its
// place][Note=The file is not written]".
std::string Refusal(const std::string& function, const std::string& file,
                    const std::string& reason) {
  return "[Function=" + function + "][File=" + file + "][Error=" + reason +
         "][Note=The file is not written]";
}

// These reasons must match the produced texts word for word. A FIFO, being neither a link nor a
// directory, gets kOtherReason.
constexpr char kLinkReason[] = "a symbolic link stands in its place";
constexpr char kDirectoryReason[] = "a directory stands in its place";
constexpr char kOtherReason[] = "something other than a regular file stands in its place";

// The four cases that plant on old temporary names expect no refusal at all.
TEST_F(HostileProgramDirectoryTest, PassGoesOnAndLogsTheRefusedFile) {
  const struct {
    const char* what;
    const char* name;
    Planted planted;
    std::vector<std::string> refusals;  // 30011 texts, in order
  } kCases[] = {
      {"link as CSV log", kCsv, Planted::kLink, {Refusal("tessix.LogEntry", kCsv, kLinkReason)}},
      {"dangling link as CSV log",
       kCsv,
       Planted::kDanglingLink,
       {Refusal("tessix.LogEntry", kCsv, kLinkReason)}},
      {"directory as CSV log",
       kCsv,
       Planted::kDirectory,
       {Refusal("tessix.LogEntry", kCsv, kDirectoryReason)}},
      {"link as chart",
       "KELVRA.JPG",
       Planted::kLink,
       {Refusal("DiskSpaceLib.DrawUsageChart", "KELVRA.JPG", kLinkReason)}},
      {"directory as chart",
       "KELVRA.JPG",
       Planted::kDirectory,
       {Refusal("DiskSpaceLib.DrawUsageChart", "KELVRA.JPG", kDirectoryReason)}},
      {"pipe as chart",
       "KELVRA.JPG",
       Planted::kFifo,
       {Refusal("DiskSpaceLib.DrawUsageChart", "KELVRA.JPG", kOtherReason)}},
      {"link as the chart's old temporary name", "KELVRA.JPG.tmp", Planted::kLink, {}},
      {"link as the ring's old temporary name", "KELVRA.RING.tmp", Planted::kLink, {}},
      {"link as the averages' old temporary name", "C.avg.tmp", Planted::kLink, {}},
      {"link as the scratch file's old temporary name", "scrap.txt.tmp", Planted::kLink, {}},
  };
  // Each case starts clean: the program directory is emptied, then history, refusal memory, the
  // Busy flag and the datagram mark are reset. Only then is the entry planted.
  for (const auto& c : kCases) {
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path()))
      std::filesystem::remove_all(entry.path());
    drive().History = UsageHistory();
    ResetRefusedWritesForTesting();
    event_log().Busy = false;
    ForgetSent();
    Plant(c.name, c.planted);

    // Two passes: the refusal is logged once a day, not at every pass.
    std::string status;
    // Only the second pass's status is kept. The refusal count below covers both passes.
    for (int pass = 0; pass < 2; ++pass) {
      ASSERT_NO_THROW(status = DoItAll(drive(), false, false)) << c.what;
    }

    // The usage sentence in the status shows the pass ran to its end despite the planted entry.
    EXPECT_NE(status.find("diskspace used on SRV1 'C' drive"), std::string::npos) << c.what;
    ExpectOutsideUntouched(c.what);
    // Exactly the listed refusals across two passes on the same day, so the second pass adds none.
    EXPECT_EQ(RefusalsSent(), c.refusals) << c.what;
    // When the CSV log was planted it cannot be read back. Otherwise each refusal must appear in
    // it as a quoted 30011 field.
    const bool csv_planted = std::string(c.name) == kCsv;
    if (!csv_planted) {
      const std::string csv = ReadProgramFile(kCsv);
      for (const std::string& refusal : c.refusals)
        EXPECT_NE(csv.find(",30011,\"" + refusal + "\""), std::string::npos) << c.what;
      EXPECT_NE(csv.find(",50001,\"At "), std::string::npos) << c.what;
    }
    // The planted entry is left as it was; the service's files that could be
    // written are real files.
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(ProgramPath(c.name))))
        << c.what;
    // Every own file other than the planted one must end up a regular file, not a link, after the
    // two passes.
    for (const char* own : {"KELVRA.RING", "C.avg", "scrap.txt", "KELVRA.JPG", kCsv}) {
      if (own == std::string(c.name)) continue;
      EXPECT_TRUE(
          std::filesystem::is_regular_file(std::filesystem::symlink_status(ProgramPath(own))))
          << c.what << ": " << own;
    }
  }
}

// Each case expects the exact exception text, then checks that the outside directory was not
// touched.
TEST_F(HostileProgramDirectoryTest, HistoryFileInTheWayEndsThePassNamingIt) {
  const struct {
    const char* what;
    const char* name;
    Planted planted;
    std::string error;
  } kCases[] = {
      // The history files are read the way they are written: the read
      // already refuses what stands there, before anything is quoted.
      {"link as ring file to a secret", "KELVRA.RING", Planted::kLink,
       std::string("Cannot read the history file KELVRA.RING: ") + kLinkReason},
      {"directory as ring file", "KELVRA.RING", Planted::kDirectory,
       std::string("Cannot read the history file KELVRA.RING: ") + kDirectoryReason},
      {"link as averages file", "C.avg", Planted::kLink,
       std::string("Cannot read the history file C.avg: ") + kLinkReason},
      {"directory as averages file", "C.avg", Planted::kDirectory,
       std::string("Cannot read the history file C.avg: ") + kDirectoryReason},
      {"dangling link as scratch file", "scrap.txt", Planted::kDanglingLink,
       std::string("Cannot write the history file scrap.txt: ") + kLinkReason},
      {"directory as scratch file", "scrap.txt", Planted::kDirectory,
       std::string("Cannot write the history file scrap.txt: ") + kDirectoryReason},
  };
  for (const auto& c : kCases) {
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path()))
      std::filesystem::remove_all(entry.path());
    drive().History = UsageHistory();
    Plant(c.name, c.planted);
    // ADD_FAILURE records the failure without leaving the loop, so the remaining cases still run.
    try {
      DoItAll(drive(), false, false);
      ADD_FAILURE() << c.what << ": the pass went on";
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()), c.error) << c.what;
    }
    ExpectOutsideUntouched(c.what);
  }
}

// A history file reached by another name than its own — a hard link, a
// linked directory on its way, a name outside the program directory — is
// refused as a link in its place is, by both ways of looking the path up,
// before a byte of it is read: no output quotes it. A chart in a linked
// directory is not written, and the pass goes on.
TEST_F(HostileProgramDirectoryTest, FilesReachedByOtherNamesAreRefusedQuotingNothing) {
  // A marker that must never appear in the CSV log or in any datagram.
  constexpr char kPassword[] = "db_password=SECRETPW123";
  const std::string password_file = outside_.path() + "/KELVRA.RING";
  const struct {
    const char* what;
    const char* log_file;   // settings().LogFile; "@" stands for password_file
    const char* jpg_file;   // settings().JpgFile
    const char* hard_link;  // a program file made a hard link of password_file
    bool linked_hist;       // HIST is a link to the outside directory
    std::string error;      // of the pass; empty: the pass goes on
    std::string refusal;    // 30011 text when the pass goes on
  } kCases[] = {
      {"hard link as ring file", "KELVRA.RING", "KELVRA.JPG", "KELVRA.RING", false,
       "Cannot read the history file KELVRA.RING: a file with more than one hard link stands in "
       "its place",
       ""},
      {"hard link as averages file", "KELVRA.RING", "KELVRA.JPG", "C.avg", false,
       "Cannot read the history file C.avg: a file with more than one hard link stands in its "
       "place",
       ""},
      {"ring in a linked directory", "HIST/KELVRA.RING", "KELVRA.JPG", nullptr, true,
       "Cannot read the history file HIST/KELVRA.RING: a symbolic link stands in its path", ""},
      {"ring above the program directory", "../KELVRA.RING", "KELVRA.JPG", nullptr, false,
       "Cannot read the history file ../KELVRA.RING: it lies outside the program directory", ""},
      {"ring by an absolute name", "@", "KELVRA.JPG", nullptr, false,
       "Cannot read the history file " + password_file + ": it lies outside the program directory",
       ""},
      {"chart in a linked directory", "KELVRA.RING", "HIST/KELVRA.JPG", nullptr, true, "",
       Refusal("DiskSpaceLib.DrawUsageChart", "HIST/KELVRA.JPG",
               "a symbolic link stands in its path")},
  };
  struct Method {
    const char* what;
    bool walk;
  };
  // The whole table runs once per lookup method. WalkPathsForTesting(false) selects openat2 and
  // true selects the component walk.
  for (const Method method : {Method{"openat2", false}, Method{"component walk", true}}) {
    WalkPathsForTesting(method.walk);
    for (const auto& c : kCases) {
      const std::string what = std::string(c.what) + " (" + method.what + ")";
      for (const auto& entry : std::filesystem::directory_iterator(dir_.path()))
        std::filesystem::remove_all(entry.path());
      // The password file is removed and rewritten for each case. Each case then starts from known
      // contents, and once dir_ is emptied the file has a single name again.
      std::filesystem::remove(password_file);
      std::ofstream(password_file, std::ios::binary) << kPassword << "\r\n";
      ASSERT_EQ(::chmod(password_file.c_str(), 0600), 0);
      drive().History = UsageHistory();
      ResetRefusedWritesForTesting();
      event_log().Busy = false;
      ForgetSent();
      // "@" is replaced by the absolute outside path. Any other value is taken as relative to the
      // program directory.
      settings().LogFile = std::string(c.log_file) == "@" ? password_file : c.log_file;
      settings().JpgFile = c.jpg_file;
      if (c.hard_link != nullptr)
        std::filesystem::create_hard_link(password_file, ProgramPath(c.hard_link));
      if (c.linked_hist)
        std::filesystem::create_directory_symlink(outside_.path(), ProgramPath("HIST"));

      std::string raised;
      try {
        DoItAll(drive(), false, false);
      } catch (const std::exception& e) {
        raised = e.what();
        // Every exception the pass throws here must carry a RefusedFile that RefusalOf can
        // recover.
        const RefusedFile* refusal = RefusalOf(e);
        EXPECT_NE(refusal, nullptr) << what;
      }
      // An empty c.error means the pass must not throw, and raised then stays empty.
      EXPECT_EQ(raised, c.error) << what;
      if (c.error.empty()) {
        EXPECT_EQ(RefusalsSent(), std::vector<std::string>{c.refusal}) << what;
      }
      EXPECT_EQ(ReadFileText(password_file), std::string(kPassword) + "\r\n") << what;
      // The chart must not be created in the outside directory through the HIST link.
      EXPECT_FALSE(std::filesystem::exists(outside_.path() + "/KELVRA.JPG")) << what;
      EXPECT_EQ(ReadProgramFile(kCsv).find("SECRETPW123"), std::string::npos) << what;
      // Every datagram sent during the test is checked, not only those since ForgetSent.
      for (const std::string& payload : env_.SentPayloads())
        EXPECT_EQ(payload.find("SECRETPW123"), std::string::npos) << what << ": " << payload;
    }
  }
  // Puts lookup back on openat2 for the tests that follow.
  WalkPathsForTesting(false);
}

// Each case plants entries on the report name, and possibly on the fallback Exception.txt, then
// saves one exception record.
TEST_F(HostileProgramDirectoryTest, RefusedReportFallsBackAndIsLogged) {
  const std::string report = dir_.path() + "/REPORT.XML";
  const struct {
    const char* what;
    std::vector<std::pair<const char*, Planted>> planted;
    std::vector<std::string> refusals;
    bool fallback_written;
  } kCases[] = {
      {"link as report",
       {{"REPORT.XML", Planted::kLink}},
       {Refusal("tessix.SaveExceptionRecAsXML", report, kLinkReason)},
       true},
      {"directory as report, link as fallback file",
       {{"REPORT.XML", Planted::kDirectory}, {"Exception.txt", Planted::kLink}},
       {Refusal("tessix.SaveExceptionRecAsXML", report, kDirectoryReason),
        Refusal("tessix.SaveExceptionRecAsXML", "Exception.txt", kLinkReason)},
       false},
  };
  for (const auto& c : kCases) {
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path()))
      std::filesystem::remove_all(entry.path());
    ResetRefusedWritesForTesting();
    ForgetSent();
    // Plants each name and kind pair in the order listed.
    for (const auto& [name, kind] : c.planted) Plant(name, kind);
    tExceptionRec rec;
    rec.Function = "tessix.SetServiceRegistry";
    rec.FileName = "REPORT.XML";
    std::string file_name;
    SaveExceptionRecAsXML(event_log(), rec, file_name);
    // file_name reports the full report path even when that path was refused.
    EXPECT_EQ(file_name, report) << c.what;
    ExpectOutsideUntouched(c.what);
    EXPECT_EQ(RefusalsSent(), c.refusals) << c.what;
    // Exception.txt is a regular file only when the fallback write went through. In the second
    // case a link stands there instead.
    EXPECT_EQ(std::filesystem::is_regular_file(
                  std::filesystem::symlink_status(ProgramPath("Exception.txt"))),
              c.fallback_written)
        << c.what;
  }
}

// The steps run in order and share one refusal memory. The link is planted once, before the first
// step.
TEST_F(HostileProgramDirectoryTest, RefusalIsLoggedOnceADayWhileItLasts) {
  Plant("KELVRA.JPG", Planted::kLink);
  ForgetSent();
  const struct {
    const char* what;
    int day;             // of April 2017
    bool written_first;  // a write of the file succeeded just before
    bool logged;
  } kSteps[] = {
      {"first refusal", 18, false, true},
      {"again the same day", 18, false, false},
      {"after a write that went through", 18, true, true},
      {"the next day", 19, false, true},
      {"again that day", 19, false, false},
  };
  size_t expected = 0;
  for (const auto& step : kSteps) {
    // The clock is set to noon of the step's day.
    env_.SetNow(2017, 4, step.day, 12);
    // A successful write noted before the refusal lets the next refusal be logged again, even on
    // the same day.
    if (step.written_first) NoteFileWritten("KELVRA.JPG");
    // The call returns true at every step, including steps that log nothing. The return value
    // tells whether the write was refused, not whether anything was logged.
    EXPECT_TRUE(ReportRefusedWrite(event_log(), "DiskSpaceLib.DrawUsageChart", "KELVRA.JPG"))
        << step.what;
    // A running count: the logged flags true, false, true, true, false give 1, 1, 2, 3, 3.
    expected += step.logged ? 1 : 0;
    EXPECT_EQ(RefusalsSent().size(), expected) << step.what;
  }
  // A file that is missing or regular was not refused: nothing is logged.
  WriteProgramFile("C.avg", "");
  EXPECT_FALSE(ReportRefusedWrite(event_log(), "DiskSpaceLib.DoItAll", "C.avg"));
  EXPECT_FALSE(ReportRefusedWrite(event_log(), "DiskSpaceLib.DoItAll", "missing"));
  EXPECT_EQ(RefusalsSent().size(), expected);
}

// A file link and a directory link sit under dated CSV names in the program directory, while their
// targets live outside.
TEST_F(HostileProgramDirectoryTest, PurgeRemovesOldLinksNeverTheirTargets) {
  const std::string outside_directory = outside_.path() + "/WOLTRAX-20170101.CSV";
  std::filesystem::create_directory(outside_directory);
  std::ofstream(outside_directory + "/kept", std::ios::binary) << "kept";
  std::filesystem::create_symlink(Secret(), ProgramPath("WOLTRAX-20170102.CSV"));
  std::filesystem::create_directory_symlink(outside_directory, ProgramPath("WOLTRAX-20170101.CSV"));

  // The return value of 2 counts exactly the two planted links.
  EXPECT_EQ(PurgeOldFiles("WOLTRAX", "csv", 7), 2);

  EXPECT_FALSE(std::filesystem::exists(
      std::filesystem::symlink_status(ProgramPath("WOLTRAX-20170102.CSV"))));
  EXPECT_FALSE(std::filesystem::exists(
      std::filesystem::symlink_status(ProgramPath("WOLTRAX-20170101.CSV"))));
  ExpectOutsideUntouched("purge");
  // The linked directory and its file survive, so the purge removed the link without following it.
  EXPECT_EQ(ReadFileText(outside_directory + "/kept"), "kept");
}

}  // namespace
}  // namespace kelvra
