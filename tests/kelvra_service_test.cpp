// The service module's schedule and handlers on a fake clock.

#include "service/kelvra_service.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/errors.h"
#include "support/event_log.h"
#include "support/global_settings.h"
#include "tests/test_support.h"

namespace kelvra {
namespace {

using testing_support::KelvraTest;

// TDateTime counts days, so a minute is 1/1440 of a day.
constexpr double kMinute = 1.0 / 1440.0;

using LogLine = testing_support::CsvRecord;

// Keeps only the code column, so a test can compare the order of log entries.
std::vector<std::string> Codes(const std::vector<LogLine>& lines) {
  std::vector<std::string> codes;
  for (const auto& l : lines) codes.push_back(l.code);
  return codes;
}

class ServiceScheduleTest : public KelvraTest {
 protected:
  void SetUp() override {
    KelvraTest::SetUp();
    // The settings file the service reads when it is created.
    WriteProgramFile("Kelvra.dat", "SyslogTrap:7\r\nSyslog:\r\nDaysOfFilesRetained:7\r\n");
    start_ = env_.now;
  }

  // Creates the module, runs the schedule until it ends and returns the
  // log lines of the day.
  std::vector<LogLine> Run(const std::function<void(ServiceThread&)>& on_sleep) {
    TKelvraService service;
    // The check pass is replaced by a stub: it throws when pass_error_ is set, and otherwise
    // records the fake time and logs code 70000 with message "pass".
    service.SetCheckPassForTesting([this] {
      if (pass_error_) throw EConvertError("'x' is not a valid integer value");
      pass_times_.push_back(env_.now);
      tLogRec rec;
      rec.Code = 70000;
      rec.Message = "pass";
      std::string file;
      LogEntry(rec, file);
    });
    // Status notes the thread sends, such as "STATUS=Paused", are collected for the tests to
    // inspect.
    ServiceThread thread(&service, [this](const std::string& s) { notes_.push_back(s); });
    // Every sleep of the service calls on_sleep. This is where tests post requests and move the
    // fake clock.
    env_.sleep_hook = [&](uint32_t) { on_sleep(thread); };
    service.ServiceExecute(thread);
    ended_by_error_ = service.EndedByError();
    // The hook captures thread, which dies at the end of this call, so it must be removed first.
    env_.sleep_hook = nullptr;
    return testing_support::ParseCsvLog(ReadProgramFile("WOLTRAX-20170418.CSV"));
  }

  // For example, a moment 0.0035 days after the start gives 0.0035 / (1/1440) = 5.04 minutes.
  double MinutesSinceStart(double moment) const { return (moment - start_) / kMinute; }

  TDateTime start_ = 0;
  bool pass_error_ = false;
  bool ended_by_error_ = false;
  std::vector<TDateTime> pass_times_;
  std::vector<std::string> notes_;
};

// The stop comes at minute 16, after the passes at 0, 5, 10 and 15, which makes four.
TEST_F(ServiceScheduleTest, FirstPassAtOnceThenEveryFiveMinutesInPhase) {
  bool stop_posted = false;
  const auto lines = Run([&](ServiceThread& thread) {
    if (!stop_posted && env_.now >= start_ + 16 * kMinute) {
      thread.PostRequest(ServiceControl::kStop);
      stop_posted = true;
    }
  });
  ASSERT_EQ(pass_times_.size(), 4u);
  for (size_t k = 0; k < pass_times_.size(); ++k) {
    // The first turn comes half a second after the start; pass k runs on the
    // first turn after start - 1 s + k x 5 min, turns being 0.5 s apart.
    const double expected = k == 0 ? 0.5 / 60 : 5.0 * k - 0.5 / 60;
    EXPECT_NEAR(MinutesSinceStart(pass_times_[k]), expected, 1e-4) << k;
  }
  // After each 70000 pass comes its 71003 next-check line. The stop gives 71004, followed by one
  // more 71003.
  const std::vector<std::string> expected = {"71000", "71001", "70000", "71003", "70000", "71003",
                                             "70000", "71003", "70000", "71003", "71004", "71003"};
  EXPECT_EQ(Codes(lines), expected);
  // The version is empty because the fixture's executable carries no stamp.
  EXPECT_EQ(lines[0].message, "ServiceCreate. version=");
  // The repeated last entry is the same record: the next due time.
  EXPECT_EQ(lines[11].message, lines[9].message);
  EXPECT_EQ(lines[9].message, "ServiceExecute. Next check=18/04/2017 15:58:01");
  EXPECT_FALSE(ended_by_error_);
}

// The stop arrives before the first pass has run, yet the pass still runs; 71004 comes before it.
TEST_F(ServiceScheduleTest, StopWaitingInTheFirstTurnStillLetsThePassRun) {
  const auto lines = Run([&](ServiceThread& thread) {
    if (pass_times_.empty() && MinutesSinceStart(env_.now) < 0.1)
      thread.PostRequest(ServiceControl::kStop);
  });
  ASSERT_EQ(pass_times_.size(), 1u);
  const std::vector<std::string> expected = {"71000", "71001", "71004", "70000", "71003", "71003"};
  EXPECT_EQ(Codes(lines), expected);
}

// The stop is posted in the turn in which the second pass falls due. Its 71004 line comes first,
// then the pass and two next-check lines.
TEST_F(ServiceScheduleTest, StopInADueTurnGivesStopPassAndTwoNextCheckLines) {
  bool stop_posted = false;
  const auto lines = Run([&](ServiceThread& thread) {
    if (!stop_posted && env_.now > start_ + 5 * kMinute - 1.0 / 86400) {
      thread.PostRequest(ServiceControl::kStop);
      stop_posted = true;
    }
  });
  ASSERT_EQ(pass_times_.size(), 2u);
  const std::vector<std::string> expected = {"71000", "71001", "70000", "71003",
                                             "71004", "70000", "71003", "71003"};
  EXPECT_EQ(Codes(lines), expected);
}

// Pause at minute 6, continue at 21, stop at 26.
TEST_F(ServiceScheduleTest, PauseHoldsPassesAndContinueCatchesUpBackToBack) {
  enum { kRunning, kPaused, kContinued, kStopped } state = kRunning;
  std::vector<std::string> codes_while_paused;
  const auto lines = Run([&](ServiceThread& thread) {
    const double minutes = MinutesSinceStart(env_.now);
    if (state == kRunning && minutes >= 6) {
      thread.PostRequest(ServiceControl::kPause);
      state = kPaused;
    } else if (state == kPaused && minutes >= 21) {
      // The pause has taken effect by the time the continue is posted.
      EXPECT_TRUE(thread.Paused());
      thread.PostRequest(ServiceControl::kContinue);
      state = kContinued;
    } else if (state == kContinued && minutes >= 26) {
      thread.PostRequest(ServiceControl::kStop);
      state = kStopped;
    }
  });
  // Passes at 0 and 5 minutes, none while paused, the three missed ones
  // (10, 15, 20) on consecutive turns after continue, then 25.
  ASSERT_EQ(pass_times_.size(), 6u);
  EXPECT_LT(MinutesSinceStart(pass_times_[1]), 6);
  for (int k = 2; k < 5; ++k) {
    EXPECT_GE(MinutesSinceStart(pass_times_[k]), 21);
    EXPECT_LT(MinutesSinceStart(pass_times_[k]), 21.1);
  }
  EXPECT_NEAR(MinutesSinceStart(pass_times_[5]), 25, 0.02);
  EXPECT_EQ(Codes(lines).back(), "71003");
  bool saw_paused = false;
  // The pause must have been announced to the thread as a status note.
  for (const auto& n : notes_) saw_paused |= n == "STATUS=Paused";
  EXPECT_TRUE(saw_paused);
}

// Moves the fake clock by jump_minutes once, then stops after 20 minutes of sleeping, counted as
// half a second per turn.
TEST_F(ServiceScheduleTest, ClockSetForwardCatchesUpAndSetBackWaits) {
  struct Case {
    double jump_minutes;       // applied once at minute 7
    size_t passes_by_the_end;  // the run stops 20 minutes of sleeping after the jump
  };
  // Forward by an hour: the passes due at 10 .. 65 run back to back, then
  // 70 .. 85. Back by an hour: nothing runs until the clock passes 10 again,
  // which takes longer than the 20 minutes of the run.
  const Case cases[] = {{60, 2 + 12 + 4}, {-60, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.jump_minutes);
    // TearDown and SetUp are called again to reset the fixture for each case.
    TearDown();
    SetUp();
    pass_times_.clear();
    bool jumped = false;
    double slept_after_jump = 0;
    bool stopped = false;
    Run([&](ServiceThread& thread) {
      if (!jumped && MinutesSinceStart(env_.now) >= 7) {
        env_.now += c.jump_minutes * kMinute;
        jumped = true;
      } else if (jumped) {
        // Each hook call counts as one half-second turn, added here in minutes.
        slept_after_jump += 0.5 / 60;
        if (!stopped && slept_after_jump >= 20) {
          thread.PostRequest(ServiceControl::kStop);
          stopped = true;
        }
      }
    });
    EXPECT_EQ(pass_times_.size(), c.passes_by_the_end);
  }
}

// The stub throws on its first call, so the schedule ends after logging the error.
TEST_F(ServiceScheduleTest, AFailingPassEndsTheServiceWithTheErrorLogged) {
  pass_error_ = true;
  const auto lines = Run([](ServiceThread&) {});
  EXPECT_TRUE(ended_by_error_);
  // The create line, the next line, then the 30010 error record.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2].code, "30010");
  EXPECT_EQ(lines[2].message,
            "[Function=MainSrv.ServiceExecute][Version=][Classname=EConvertError]"
            "[Message='x' is not a valid integer value][Note=The service ends]");
}

// Once the first pass has run, a shutdown is posted. It logs 71005, and the loop ends without
// another pass.
TEST_F(ServiceScheduleTest, ShutdownLogsItsLineAndEndsTheLoop) {
  const auto lines = Run([&](ServiceThread& thread) {
    if (pass_times_.size() == 1) thread.PostRequest(ServiceControl::kShutdown);
  });
  const std::vector<std::string> expected = {"71000", "71001", "70000", "71003", "71005", "71003"};
  EXPECT_EQ(Codes(lines), expected);
  EXPECT_EQ(lines[4].message, "ServiceShutdown. version=");
}

TEST_F(KelvraTest, ServiceCreateErrorIsReportedAndCreationGoesOn) {
  // "lots" is not a number, so reading the settings fails during creation.
  WriteProgramFile("Kelvra.dat", "SyslogTrap:7\r\nMIN:lots\r\n");
  ::testing::internal::CaptureStderr();
  TKelvraService service;
  const std::string err = ::testing::internal::GetCapturedStderr();
  // The value in the message is upper case, so it was converted before it was parsed.
  EXPECT_NE(err.find("Kelvra Srvc: EConvertError: 'LOTS' is not a valid integer value"),
            std::string::npos)
      << err;
  // Creation stopped at the settings: no 71000 line.
  EXPECT_FALSE(ProgramFileExists("WOLTRAX-20170418.CSV"));
  // SelfName is still set even though creation stopped.
  EXPECT_EQ(GlobalSettings.SelfName, "KelvraService");
}

}  // namespace
}  // namespace kelvra
