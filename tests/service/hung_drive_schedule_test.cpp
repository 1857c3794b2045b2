// The service's schedule with the real check pass while the drive's file
// system stops answering, on the fake clock.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drives/drives.h"
#include "host/service_thread.h"
#include "service/kelvra_service.h"
#include "tests/fixtures/fault_injection_env.h"
#include "tests/fixtures/test_support.h"

namespace kelvra {
namespace {

using testing_support::FaultInjectionEnv;
using testing_support::KelvraTest;

struct TimedLine {
  std::string time;  // HH:MM:SS
  std::string code;
  std::string message;
};

std::vector<TimedLine> ReadLog(const std::string& text) {
  std::vector<TimedLine> lines;
  const auto records = testing_support::ParseCsvLog(text);
  size_t start = 0;
  for (const auto& record : records) {
    lines.push_back({text.substr(start, 8), record.code, record.message});
    start = text.find("\r\n", start) + 2;
  }
  return lines;
}

class HungDriveScheduleTest : public KelvraTest {
 protected:
  void SetUp() override {
    KelvraTest::SetUp();
    WriteProgramFile("Kelvra.dat",
                     "Drive:C\r\nSyslogTrap:7\r\nSyslog:\r\nDaysOfFilesRetained:7\r\n");
    env_.disks["/"] = DiskSpace{1000, 400};
    SetEnvForTesting(&hanging_);
  }
  void TearDown() override {
    // A query left hanging must end before the next test asks the drive.
    hanging_.ReleaseDiskSpace();
    WaitForDriveQueriesForTesting();
    KelvraTest::TearDown();
  }

  FaultInjectionEnv hanging_{&env_};
};

// The drive hangs from the start: the first pass waits the query's limit,
// the second starts no new query, the passes keep their five-minute phase;
// the drive answers again for the third; it hangs again in the fourth, and a
// stop that arrives during that wait ends the service soon after.
TEST_F(HungDriveScheduleTest, PassesKeepThePhaseAndAStopDuringTheHangIsHonoured) {
  hanging_.HangDiskSpace();
  const TDateTime start = env_.now;
  auto minutes = [&] { return (env_.now - start) * 1440.0; };
  // The pass's one-second pause marks the end of each pass.
  int passes_done = 0;
  bool stop_posted = false;
  TDateTime stop_at = 0;
  {
    TKelvraService service;
    ServiceThread thread(&service, nullptr);
    env_.sleep_hook = [&](uint32_t ms) {
      if (minutes() > 30) thread.PostRequest(ServiceControl::kStop);  // ends a run gone wrong
      if (ms == 1000) {
        ++passes_done;
        if (passes_done == 2) {
          hanging_.ReleaseDiskSpace();
          WaitForDriveQueriesForTesting();
        } else if (passes_done == 3) {
          hanging_.HangDiskSpace();
        }
      } else if (passes_done == 3 && !stop_posted && ms == kDriveQueryTimeoutMs) {
        // As if the stop had come at the start of the wait.
        stop_at = env_.now - ms / kMsPerDay;
        thread.PostRequest(ServiceControl::kStop);
        stop_posted = true;
      }
    };
    service.ServiceExecute(thread);
    env_.sleep_hook = nullptr;
    EXPECT_FALSE(service.EndedByError());
  }
  ASSERT_TRUE(stop_posted);
  EXPECT_EQ(hanging_.DiskSpaceCalls(), 3);

  std::vector<std::string> pass_starts, drive_errors;
  TDateTime stopped_at = 0;
  for (const auto& line : ReadLog(ReadProgramFile("WOLTRAX-20170418.CSV"))) {
    if (line.code == "70000" && line.message.find("(start)") != std::string::npos)
      pass_starts.push_back(line.time);
    if (line.code == "30002") drive_errors.push_back(line.time + " " + line.message);
    if (line.code == "71004")
      stopped_at =
          EncodeDateTime(2017, 4, 18, std::stoi(line.time.substr(0, 2)),
                         std::stoi(line.time.substr(3, 2)), std::stoi(line.time.substr(6, 2)), 0);
  }
  const std::vector<std::string> expected_starts = {"15:38:02", "15:43:01", "15:48:01", "15:53:01"};
  EXPECT_EQ(pass_starts, expected_starts);
  const std::string kWhere = "[Function=DiskSpaceLib.DoItAll][Drive=C][MountPoint=/][Error=";
  const std::string kNote = "][Note=The drive counts as not queried in this check]";
  const std::vector<std::string> expected_errors = {
      "15:38:07 " + kWhere + "no answer within 5 s" + kNote,
      "15:43:01 " + kWhere + "an earlier query has not answered yet" + kNote,
      "15:53:06 " + kWhere + "no answer within 5 s" + kNote,
  };
  EXPECT_EQ(drive_errors, expected_errors);
  // systemd allows a stop 10 s before it kills the service.
  ASSERT_GT(stopped_at, 0);
  EXPECT_LT((stopped_at - stop_at) * 86400, 10);
}

}  // namespace
}  // namespace kelvra
