#include "report/journal.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "common/exit_status.h"
#include "host/service_application.h"
#include "identity/global_settings.h"
#include "report/event_log.h"
#include "service/instance_lock.h"
#include "service/kelvra_service.h"
#include "tests/fixtures/test_support.h"

namespace kelvra {
namespace {

using testing_support::KelvraTest;

// Standard error as the test sets it up: its variables, what descriptor 2
// is open on, and every byte written there.
class JournalEnv : public EnvWrapper {
 public:
  using EnvWrapper::EnvWrapper;
  bool GetVariable(const std::string& name, std::string* value) override {
    const auto it = variables.find(name);
    if (it == variables.end()) return false;
    *value = it->second;
    return true;
  }
  bool DescriptorIdentity(int fd, uint64_t* device, uint64_t* inode) override {
    if (fd != 2) return false;
    *device = stderr_device;
    *inode = stderr_inode;
    return true;
  }
  void WriteStandardError(std::string_view data) override { written.append(data); }

  std::map<std::string, std::string> variables;
  uint64_t stderr_device = 8;
  uint64_t stderr_inode = 4711;
  std::string written;
};

class JournalTest : public KelvraTest {
 protected:
  void SetUp() override {
    KelvraTest::SetUp();
    tLog& log = event_log();
    log.AppName = "WOLTRAX";
    log.BaseName = "WOLTRAX";
    log.Level = 3;
    log.DaysOfFilesRetained = 7;
    log.LastDay = 42843;  // the fake clock's day: no new-day line
    log.SyslogHost = "127.0.0.1";
    SetEnvForTesting(&journal_env_);
  }
  void TearDown() override {
    SetEnvForTesting(&env_);
    KelvraTest::TearDown();
  }
  void ConnectToJournal() { journal_env_.variables["JOURNAL_STREAM"] = "8:4711"; }

  JournalEnv journal_env_{&env_};
};

TEST_F(JournalTest, StandardErrorIsTheJournalOnlyWhenTheStreamNamesIt) {
  struct Case {
    const char* stream;  // nullptr: not set
    bool journal;
  };
  const Case cases[] = {
      {"8:4711", true},  {nullptr, false},   {"8:4712", false},  // stderr was redirected elsewhere
      {"9:4711", false}, {"", false},        {"8:", false},
      {":4711", false},  {"8:4711x", false}, {"8 4711", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stream == nullptr ? "(unset)" : c.stream);
    journal_env_.variables.clear();
    if (c.stream != nullptr) journal_env_.variables["JOURNAL_STREAM"] = c.stream;
    EXPECT_EQ(StandardErrorIsJournal(), c.journal);
  }
}

// Each recorded event is one journal line with its severity digit as the
// priority; what the level keeps out of the CSV stays out of the journal.
TEST_F(JournalTest, EveryRecordedEventIsOneLineAtItsSeverity) {
  ConnectToJournal();
  event_log().Level = 9;
  struct Case {
    int32_t code;
    const char* message;
    const char* line;
  };
  const Case cases[] = {
      {30100, "Drive \"C\" on SRV1 is 91% full", "<3>30100: Drive 'C' on SRV1 is 91% full\n"},
      {50001, "At 18/04/2017 diskspace", "<5>50001: At 18/04/2017 diskspace\n"},
      {60100, "growth", "<6>60100: growth\n"},
      {71003, "ServiceExecute. Next check=x", "<7>71003: ServiceExecute. Next check=x\n"},
      // A control character never splits or colours the journal's entry.
      {30011, "a\r\nb\x1b[31mc\x7f", "<3>30011: a??b?[31mc?\n"},
      // Digits past debug are debug.
      {90000, "nine", "<7>90000: nine\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    journal_env_.written.clear();
    LogEvent(event_log(), c.code, c.message);
    EXPECT_EQ(journal_env_.written, c.line);
  }
}

TEST_F(JournalTest, OnlyTheLinesWithinTheLevelReachTheJournal) {
  ConnectToJournal();
  event_log().Level = 3;
  LogEvent(event_log(), 50001, "status");
  LogEvent(event_log(), 71003, "next");
  EXPECT_EQ(journal_env_.written, "");
  LogEvent(event_log(), 30100, "alert");
  EXPECT_EQ(journal_env_.written, "<3>30100: alert\n");
}

// A log of one drive among several names its drive in each journal line;
// the CSV line and the datagram stay as they are.
TEST_F(JournalTest, ALineOfOneDriveAmongSeveralNamesItsDrive) {
  ConnectToJournal();
  event_log().Level = 5;
  event_log().JournalTag = "drive D: ";
  LogEvent(event_log(), 30100, "alert");
  EXPECT_EQ(journal_env_.written, "<3>drive D: 30100: alert\n");
  const std::vector<std::string> sent = env_.SentPayloads();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back().find("drive D"), std::string::npos) << sent.back();
}

TEST_F(JournalTest, WithoutTheJournalNothingIsWrittenToStandardError) {
  event_log().Level = 9;
  journal_env_.variables["JOURNAL_STREAM"] = "8:1";  // another stream than stderr's
  LogEvent(event_log(), 30100, "alert");
  LogEvent(event_log(), 50001, "status");
  EXPECT_EQ(journal_env_.written, "");
  EXPECT_NE(ReadProgramFile("WOLTRAX-20170418.CSV"), "");
}

// The journal is a reader only: the CSV file and the datagrams are the
// same bytes with and without it.
TEST_F(JournalTest, TheCsvLineAndTheDatagramStayTheSame) {
  event_log().Level = 9;
  const auto log_all = [this] {
    LogEvent(event_log(), 30100, "Drive \"C\" is full,\r\nreally");
    LogEvent(event_log(), 50001, "status");
  };
  log_all();
  const std::string csv_without = ReadProgramFile("WOLTRAX-20170418.CSV");
  const std::vector<std::string> datagrams_without = env_.SentPayloads();
  ASSERT_EQ(datagrams_without.size(), 2u);
  std::remove(ProgramPath("WOLTRAX-20170418.CSV").c_str());

  ConnectToJournal();
  log_all();
  EXPECT_EQ(ReadProgramFile("WOLTRAX-20170418.CSV"), csv_without);
  std::vector<std::string> datagrams_with = env_.SentPayloads();
  ASSERT_EQ(datagrams_with.size(), 4u);
  EXPECT_EQ(datagrams_with[2], datagrams_without[0]);
  EXPECT_EQ(datagrams_with[3], datagrams_without[1]);
  EXPECT_EQ(journal_env_.written, "<3>30100: Drive 'C' is full,??really\n<5>50001: status\n");
}

// A refused start is one line at priority err in the journal; the service's
// other lines carry their priority there and stay as they were elsewhere.
TEST_F(JournalTest, TheServicesOwnLinesCarryTheirPriorityOnlyInTheJournal) {
  ReportToJournal("Kelvra stopped");
  ReportToJournal("Kelvra ends: no disk (exit status 1)", kJournalError);
  EXPECT_EQ(journal_env_.written, "Kelvra stopped\nKelvra ends: no disk (exit status 1)\n");

  journal_env_.written.clear();
  ConnectToJournal();
  ReportToJournal("Kelvra stopped");
  ReportToJournal("Kelvra ends: no disk (exit status 1)", kJournalError);
  ReportModuleCreateError("Kelvra Srvc", "EConvertError: 'MUCH' is not a valid integer value");
  EXPECT_EQ(journal_env_.written,
            "<6>Kelvra stopped\n<3>Kelvra ends: no disk (exit status 1)\n"
            "<3>Kelvra Srvc: EConvertError: 'MUCH' is not a valid integer value\n");
}

// The administrator who reloads looks in the journal: the outcome is there
// even when the level keeps it out of the log, and once when the log
// records it.
TEST_F(JournalTest, AReloadsOutcomeReachesTheJournalWhateverTheLevel) {
  ConnectToJournal();
  WriteProgramFile("Kelvra.dat", "Drive:C\r\nSyslogTrap:0\r\nSyslog:\r\n");
  TKelvraService service;
  ASSERT_EQ(service.CreateError(), "");
  const std::string applied =
      "51006: ServiceReload. Settings read again from Kelvra.dat, version=" +
      GlobalSettings.Version + "\n";
  journal_env_.written.clear();
  EXPECT_TRUE(service.ServiceReload());
  EXPECT_EQ(journal_env_.written, "<5>" + applied);

  WriteProgramFile("Kelvra.dat", "Drive:C\r\nSyslogTrap:0\r\nSyslog:\r\nMIN:much\r\n");
  journal_env_.written.clear();
  EXPECT_FALSE(service.ServiceReload());
  EXPECT_EQ(journal_env_.written,
            "<3>31006: [Function=MainSrv.ServiceReload][File=Kelvra.dat][Error='MUCH' is not a "
            "valid integer value][Note=The settings in use stay]\n");

  WriteProgramFile("Kelvra.dat", "Drive:C\r\nSyslogTrap:5\r\nSyslog:\r\n");
  journal_env_.written.clear();
  EXPECT_TRUE(service.ServiceReload());
  EXPECT_EQ(journal_env_.written, "<5>" + applied);
}

// A start refused for the lock is one line at err in the journal.
TEST_F(JournalTest, ASecondInstanceIsRefusedWithOneLineAtErr) {
  int status = 0;
  const auto lock = TakeInstanceLock(dir_.path() + "/", &status);
  ASSERT_TRUE(lock);
  ConnectToJournal();
  EXPECT_FALSE(TakeInstanceLock(dir_.path() + "/", &status));
  EXPECT_EQ(status, kExitAlreadyRunning);
  EXPECT_EQ(journal_env_.written, "<3>kelvra: another instance already serves " + dir_.path() +
                                      "/ (it holds " + dir_.path() +
                                      "/kelvra.lock); nothing was done\n");
}

}  // namespace
}  // namespace kelvra
