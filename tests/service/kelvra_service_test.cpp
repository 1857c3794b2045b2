// The service module's schedule and handlers on a fake clock.

#include "service/kelvra_service.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/errors.h"
#include "common/exit_status.h"
#include "identity/global_settings.h"
#include "report/event_log.h"
#include "settings/settings.h"
#include "tests/fixtures/fault_injection_env.h"
#include "tests/fixtures/test_support.h"
#include "text/text_helpers.h"

namespace kelvra {
namespace {

using testing_support::KelvraTest;

constexpr double kMinute = 1.0 / 1440.0;

using LogLine = testing_support::CsvRecord;

std::vector<std::string> Codes(const std::vector<LogLine>& lines) {
  std::vector<std::string> codes;
  for (const auto& l : lines) codes.push_back(l.code);
  return codes;
}

class ServiceScheduleTest : public KelvraTest {
 protected:
  void SetUp() override {
    KelvraTest::SetUp();
    WriteProgramFile("Kelvra.dat", "SyslogTrap:7\r\nSyslog:\r\nDaysOfFilesRetained:7\r\n");
    start_ = env_.now;
  }

  // Something that happens to the service at a moment of the wall clock,
  // in minutes after the start.
  struct At {
    double minute;
    std::function<void(ServiceThread&)> action;
  };

  // Creates the module and runs the schedule until it ends; returns the log
  // lines of the day. Events at minute 0 are waiting before the schedule
  // starts; each later one happens during the wait that spans its moment.
  std::vector<LogLine> Run(std::vector<At> timeline) {
    TKelvraService service;
    served_ = service.Drive(0);
    service.SetCheckPassOutcomeForTesting([this] {
      if (pass_error_) throw EConvertError("'x' is not a valid integer value");
      if (pass_failure_) pass_failure_();
      pass_times_.push_back(env_.now);
      in_pass_ = true;
      if (pass_hook_) pass_hook_();
      in_pass_ = false;
      tLogRec rec;
      rec.Code = 70000;
      rec.Message = "pass";
      std::string file;
      LogEntry(served_->Log, rec, file);
      return pass_outcome_;
    });
    ServiceThread thread(&service, [this](const std::string& s) {
      notes_.push_back(s);
      if (s == "WATCHDOG=1") pings_.push_back({env_.ticks, in_pass_});
    });
    thread.SetWatchdogInterval(watchdog_ms_);
    size_t next = 0;
    while (next < timeline.size() && timeline[next].minute <= 0) timeline[next++].action(thread);
    env_.wait_hook = [&](TDateTime end) {
      wait_ends_.push_back(end);
      if (next == timeline.size()) return;
      const TDateTime at = start_ + timeline[next].minute * kMinute;
      if (at > end) return;
      env_.AdvanceTo(at);
      timeline[next++].action(thread);
    };
    service.ServiceExecute(thread);
    ended_by_error_ = service.EndedByError();
    failure_status_ = service.FailureExitStatus();
    env_.wait_hook = nullptr;
    served_ = nullptr;
    EXPECT_EQ(next, timeline.size()) << "events left when the service ended";
    return testing_support::ParseCsvLog(ReadProgramFile("WOLTRAX-20170418.CSV"));
  }

  static At Post(double minute, ServiceControl code) {
    return {minute, [code](ServiceThread& thread) { thread.PostRequest(code); }};
  }

  double MinutesSinceStart(double moment) const { return (moment - start_) / kMinute; }

  struct Ping {
    uint32_t tick;
    bool in_pass;
  };

  TDateTime start_ = 0;
  // The service's own drive (the program directory's) while Run runs.
  WatchedDrive* served_ = nullptr;
  bool pass_error_ = false;
  bool ended_by_error_ = false;
  int failure_status_ = 0;
  std::function<void()> pass_failure_;
  PassOutcome pass_outcome_;  // what every pass hands on
  bool in_pass_ = false;
  uint64_t watchdog_ms_ = 0;
  std::function<void()> pass_hook_;
  std::vector<TDateTime> pass_times_;
  std::vector<TDateTime> wait_ends_;
  std::vector<std::string> notes_;
  std::vector<Ping> pings_;
};

// The due moment of pass k (k >= 1) in minutes: one second before the
// start plus k times five minutes; the pass runs a millisecond or two after.
double DueMinute(int k) { return 5.0 * k - 1.0 / 60; }
constexpr double kMs = 1.0 / 60000;  // a millisecond in minutes

TEST_F(ServiceScheduleTest, FirstPassAtOnceThenEveryFiveMinutesInPhaseAsleepBetween) {
  const auto lines = Run({Post(16, ServiceControl::kStop)});
  ASSERT_EQ(pass_times_.size(), 4u);
  // The first turn comes half a second after the start.
  EXPECT_NEAR(MinutesSinceStart(pass_times_[0]), 0.5 / 60, kMs / 10);
  for (int k = 1; k < 4; ++k) {
    const double minute = MinutesSinceStart(pass_times_[static_cast<size_t>(k)]);
    EXPECT_GE(minute, DueMinute(k) + kMs / 2) << k;
    EXPECT_LE(minute, DueMinute(k) + 3 * kMs) << k;
  }
  // One wait per due time (a second one at most when rounding ends the
  // first a hair early), not a wake every half second.
  EXPECT_GE(env_.waits, 4u);
  EXPECT_LE(env_.waits, 8u);
  // The stop ended its wait at once.
  EXPECT_NEAR(MinutesSinceStart(env_.now), 16, kMs);
  const std::vector<std::string> expected = {"71000", "71001", "70000", "71003", "70000", "71003",
                                             "70000", "71003", "70000", "71003", "71004", "71003"};
  EXPECT_EQ(Codes(lines), expected);
  EXPECT_EQ(lines[0].message, "ServiceCreate. version=");
  // The repeated last entry is the same record: the next due time.
  EXPECT_EQ(lines[11].message, lines[9].message);
  EXPECT_EQ(lines[9].message, "ServiceExecute. Next check=18/04/2017 15:58:01");
  EXPECT_FALSE(ended_by_error_);
}

TEST_F(ServiceScheduleTest, StopWaitingAtTheStartStillLetsTheFirstPassRun) {
  const auto lines = Run({Post(0, ServiceControl::kStop)});
  ASSERT_EQ(pass_times_.size(), 1u);
  EXPECT_NEAR(MinutesSinceStart(pass_times_[0]), 0.5 / 60, kMs / 10);
  const std::vector<std::string> expected = {"71000", "71001", "71004", "70000", "71003", "71003"};
  EXPECT_EQ(Codes(lines), expected);
}

TEST_F(ServiceScheduleTest, StopInADueTurnGivesStopPassAndTwoNextCheckLines) {
  // Past the due moment on the clock's whole milliseconds, before the wait
  // has ended.
  const auto lines = Run({Post(DueMinute(1) + 0.9 * kMs, ServiceControl::kStop)});
  ASSERT_EQ(pass_times_.size(), 2u);
  const std::vector<std::string> expected = {"71000", "71001", "70000", "71003",
                                             "71004", "70000", "71003", "71003"};
  EXPECT_EQ(Codes(lines), expected);
}

TEST_F(ServiceScheduleTest, PauseHoldsPassesAndContinueCatchesUpBackToBack) {
  const auto lines = Run({Post(6, ServiceControl::kPause),
                          {21,
                           [](ServiceThread& thread) {
                             EXPECT_TRUE(thread.Paused());
                             thread.PostRequest(ServiceControl::kContinue);
                           }},
                          Post(26, ServiceControl::kStop)});
  // Passes at 0 and 5 minutes, none while paused, the three missed ones
  // (10, 15, 20) back to back at the continue, then 25.
  ASSERT_EQ(pass_times_.size(), 6u);
  EXPECT_LT(MinutesSinceStart(pass_times_[1]), 6);
  for (size_t k = 2; k < 5; ++k) {
    EXPECT_NEAR(MinutesSinceStart(pass_times_[k]), 21, kMs) << k;
  }
  EXPECT_NEAR(MinutesSinceStart(pass_times_[5]), DueMinute(5), 3 * kMs);
  EXPECT_EQ(Codes(lines).back(), "71003");
  bool saw_paused = false;
  for (const auto& n : notes_) saw_paused |= n == "STATUS=Paused";
  EXPECT_TRUE(saw_paused);
}

TEST_F(ServiceScheduleTest, ClockSetForwardCatchesUpAtOnceAndSetBackWaitsForTheDueTime) {
  struct Case {
    double jump_minutes;  // the clock is set at minute 7; the stop comes 20 minutes later
    size_t passes_by_the_end;
  };
  // Forward by an hour: the passes due at 10 .. 65 run back to back at
  // once, then 70 .. 85. Back by an hour: nothing runs until the clock
  // passes 10 again, which takes longer than the 20 minutes of the run.
  const Case cases[] = {{60, 2 + 12 + 4}, {-60, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.jump_minutes);
    TearDown();
    SetUp();
    pass_times_.clear();
    wait_ends_.clear();
    const auto lines =
        Run({{7, [&](ServiceThread&) { env_.SetClock(env_.now + c.jump_minutes * kMinute); }},
             Post(7 + c.jump_minutes + 20, ServiceControl::kStop)});
    ASSERT_EQ(pass_times_.size(), c.passes_by_the_end);
    if (c.jump_minutes > 0) {
      EXPECT_NEAR(MinutesSinceStart(pass_times_[2]), 7 + c.jump_minutes, kMs);
    } else {
      // The wait after the set ends at the due time, not at the old moment.
      EXPECT_NEAR(MinutesSinceStart(wait_ends_.back()), DueMinute(2), 3 * kMs);
    }
    EXPECT_EQ(Codes(lines).back(), "71003");
  }
}

TEST_F(ServiceScheduleTest, WatchdogIsFedWhileIdleAndDuringALongPass) {
  watchdog_ms_ = 60000;
  // The second pass takes a long step (31 s) and then reports progress,
  // as the real pass does after its slow steps.
  pass_hook_ = [this] {
    if (pass_times_.size() == 2) {
      env_.ticks += 31000;
      ReportServiceProgress();
    }
  };
  Run({Post(16, ServiceControl::kStop)});
  ASSERT_EQ(pass_times_.size(), 4u);
  ASSERT_GE(pings_.size(), 2u);
  size_t in_pass = 0;
  for (size_t i = 0; i < pings_.size(); ++i) {
    in_pass += pings_[i].in_pass;
    if (i > 0 && !pings_[i].in_pass && !pings_[i - 1].in_pass) {
      EXPECT_LE(pings_[i].tick - pings_[i - 1].tick, 30000u + 1) << i;
    }
  }
  EXPECT_EQ(in_pass, 1u);
  // Idle waits end for the pings: about two a minute, no more.
  EXPECT_LE(env_.waits, 2u * 16 + 8);
}

TEST_F(ServiceScheduleTest, AFailingPassEndsTheServiceWithTheErrorLogged) {
  pass_error_ = true;
  const auto lines = Run({});
  EXPECT_TRUE(ended_by_error_);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2].code, "30010");
  EXPECT_EQ(lines[2].message,
            "[Function=MainSrv.ServiceExecute][Version=][Classname=EConvertError]"
            "[Message='x' is not a valid integer value][Note=The service ends]");
}

// The exit status tells systemd whether a restart may help: a refused
// history file needs the administrator, a failed write may pass. The log
// line keeps the error's own class; the journal hears the file and why.
TEST_F(ServiceScheduleTest, AnErrorEndsTheServiceWithAnExitStatusForSystemdAndAJournalLine) {
  struct Case {
    const char* name;
    std::function<void()> fail;
    int status;
    const char* classname;
    const char* journal;
  };
  const Case cases[] = {
      {"refused on load",
       [] {
         throw Refused<EConvertError>(EConvertError("'5x' is not a valid integer value"),
                                      "KELVRA.RING");
       },
       kExitDataError, "EConvertError",
       "KELVRA.RING is refused: EConvertError: '5x' is not a valid integer value (exit status 65)"},
      {"refused by absolute name",
       [] {
         throw Refused<EInOutError>(EInOutError("Cannot read the history file"), "/srv/x.avg");
       },
       kExitDataError, "EInOutError",
       "Kelvra ends: the history file /srv/x.avg is refused: EInOutError: Cannot read the history "
       "file (exit status 65)"},
      {"name with a line break stays on one line",
       [] { throw Refused<EInOutError>(EInOutError("x"), "/srv/a\nKelvra stopped"); },
       kExitDataError, "EInOutError",
       "the history file /srv/a?Kelvra stopped is refused: EInOutError: x (exit status 65)\n"},
      {"write failure",
       [] { throw EInOutError("Cannot write the history file 'C.avg': No space left on device"); },
       kExitFailure, "EInOutError",
       "Kelvra ends: EInOutError: Cannot write the history file 'C.avg': No space left on device "
       "(exit status 1)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pass_failure_ = c.fail;
    ::testing::internal::CaptureStderr();
    const auto lines = Run({});
    const std::string journal = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(ended_by_error_);
    EXPECT_EQ(failure_status_, c.status);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().code, "30010");
    EXPECT_NE(lines.back().message.find(std::string("[Classname=") + c.classname + "]"),
              std::string::npos)
        << lines.back().message;
    EXPECT_NE(journal.find(c.journal), std::string::npos) << journal;
    EXPECT_EQ(journal.find("\nKelvra stopped\n"), std::string::npos) << journal;
    std::filesystem::remove(ProgramPath("WOLTRAX-20170418.CSV"));
  }
}

TEST_F(ServiceScheduleTest, TheJournalHearsTheStartWithVersionAndDirectoryAndTheStop) {
  ::testing::internal::CaptureStderr();
  Run({Post(1, ServiceControl::kStop)});
  const std::string journal = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(journal, "Kelvra " + GlobalSettings.Version + " starts; program directory " +
                         GlobalSettings.AppDir + "\nKelvra stopped\n");
  EXPECT_FALSE(GlobalSettings.AppDir.empty());
}

TEST_F(ServiceScheduleTest, ShutdownLogsItsLineAndEndsTheLoop) {
  const auto lines = Run({Post(1, ServiceControl::kShutdown)});
  const std::vector<std::string> expected = {"71000", "71001", "70000", "71003", "71005", "71003"};
  EXPECT_EQ(Codes(lines), expected);
  EXPECT_EQ(lines[4].message, "ServiceShutdown. version=");
}

// SIGHUP's request reads the settings again before the next pass; a file
// that cannot be used keeps the settings in use, and the service goes on.
TEST_F(ServiceScheduleTest, ReloadReadsTheSettingsBeforeTheNextPassOrKeepsThem) {
  std::vector<std::string> titles;
  pass_hook_ = [&] { titles.push_back(served_->Settings.Title); };
  const auto rewrite = [this](double minute, const char* contents) {
    return At{minute, [this, contents](ServiceThread& thread) {
                WriteProgramFile("Kelvra.dat", contents);
                thread.PostRequest(ServiceControl::kReload);
              }};
  };
  const auto lines = Run({rewrite(1, "Drive:C\r\nSyslogTrap:7\r\nSyslog:\r\nTitle:second\r\n"),
                          rewrite(6,
                                  "Drive:C\r\nSyslogTrap:7\r\nSyslog:\r\nTitle:third\r\n"
                                  "MAX:much\r\n"),
                          Post(11, ServiceControl::kStop)});
  const std::vector<std::string> expected_titles = {"", "SECOND", "SECOND"};
  EXPECT_EQ(titles, expected_titles);
  const std::vector<std::string> expected = {"71000", "71001", "70000", "71003", "51006", "70000",
                                             "71003", "31006", "70000", "71003", "71004", "71003"};
  EXPECT_EQ(Codes(lines), expected);
  EXPECT_EQ(lines[4].message, "ServiceReload. Settings read again from Kelvra.dat, version=");
  EXPECT_EQ(lines[7].message,
            "[Function=MainSrv.ServiceReload][File=Kelvra.dat][Error='MUCH' is not a valid "
            "integer value][Note=The settings in use stay]");
  EXPECT_FALSE(ended_by_error_);
}

// A client waiting for a reload hears whether the settings it asked for
// are in use; a plain SIGHUP (no client) reloads without an answer, and a
// client still waiting when the service stops hears "not applied".
TEST_F(ServiceScheduleTest, AReloadAnswersTheClientThatAskedForIt) {
  std::vector<std::pair<pid_t, bool>> answers;
  const auto ask = [this](double minute, const char* contents, pid_t client) {
    return At{minute, [this, contents, client](ServiceThread& thread) {
                WriteProgramFile("Kelvra.dat", contents);
                thread.PostReload(client);
              }};
  };
  const char* sound = "Drive:C\r\nSyslogTrap:7\r\nSyslog:\r\nTitle:second\r\n";
  const char* refused = "Drive:C\r\nSyslogTrap:7\r\nSyslog:\r\nMAX:much\r\n";
  const auto lines = Run({At{0,
                             [&](ServiceThread& thread) {
                               thread.SetReloadAnswer([&](pid_t client, bool applied) {
                                 answers.push_back({client, applied});
                               });
                             }},
                          ask(1, sound, 4242), ask(6, refused, 4243), ask(7, sound, 0),
                          Post(11, ServiceControl::kStop)});
  const std::vector<std::pair<pid_t, bool>> expected = {{4242, true}, {4243, false}};
  EXPECT_EQ(answers, expected);
  EXPECT_FALSE(ended_by_error_);
}

// The status systemd shows is the last pass's figure, from its outcome.
TEST_F(ServiceScheduleTest, TheStatusShowsTheLastPassesFigure) {
  pass_outcome_.Figures.Drive = "C";
  pass_outcome_.Figures.Total = pass_outcome_.Figures.TotalNow = int64_t{100} << 30;
  pass_outcome_.Figures.Free = int64_t{55} << 30;
  pass_outcome_.Figures.Used = int64_t{45} << 30;
  pass_outcome_.Figures.Percent = 45;
  Run({Post(2, ServiceControl::kStop)});
  std::vector<std::string> statuses;
  for (const auto& note : notes_)
    if (note.rfind("STATUS=Drive", 0) == 0) statuses.push_back(note);
  // The first pass runs at once; the next is due five minutes after the start.
  const std::string next = FormatDateTime("hh:nn:ss", start_ + 5 * kMinute - 1.0 / 86400);
  EXPECT_EQ(statuses, std::vector<std::string>{"STATUS=Drive C: 45.0 GiB of 100.0 GiB used (45%); "
                                               "next check at " +
                                               next});
}

// An emptied or half-written settings file is refused at the reload: the
// passes after it still have their drive and the log its level, where they
// once went on measuring and logging nothing.
TEST_F(ServiceScheduleTest, AReloadOfAnEmptiedOrHalfWrittenFileKeepsMeasuringAndLogging) {
  WriteProgramFile("Kelvra.dat", "Drive:C\r\nSyslogTrap:7\r\nSyslog:\r\n");
  std::vector<std::string> in_use;
  pass_hook_ = [&] {
    in_use.push_back(served_->Settings.Drive + " " + std::to_string(served_->Log.Level));
  };
  const auto rewrite = [this](double minute, std::string contents) {
    return At{minute, [this, contents](ServiceThread& thread) {
                WriteProgramFile("Kelvra.dat", contents);
                thread.PostRequest(ServiceControl::kReload);
              }};
  };
  const auto lines = Run({rewrite(1, ""), rewrite(6, "RunAsDaemon:No\r\nRemoteComputer:\r\nDeb"),
                          Post(11, ServiceControl::kStop)});
  EXPECT_EQ(in_use, (std::vector<std::string>{"C 7", "C 7", "C 7"}));
  std::vector<std::string> refusals;
  for (const auto& line : lines)
    if (line.code == "31006") refusals.push_back(line.message);
  EXPECT_EQ(refusals,
            (std::vector<std::string>{
                "[Function=MainSrv.ServiceReload][File=Kelvra.dat][Error=Kelvra.dat holds no "
                "setting: a start would run without a drive and log nothing (and 1 more problem: "
                "kelvra --check lists them)][Note=The settings in use stay]",
                "[Function=MainSrv.ServiceReload][File=Kelvra.dat][Error=no drive: set Drive, or "
                "name one on the command line][Note=The settings in use stay]"}));
  EXPECT_FALSE(ended_by_error_);
}

TEST_F(KelvraTest, ServiceCreateErrorIsReportedAndCreationGoesOn) {
  WriteProgramFile("Kelvra.dat", "SyslogTrap:7\r\nMIN:lots\r\n");
  ::testing::internal::CaptureStderr();
  TKelvraService service;
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Kelvra Srvc: EConvertError: 'LOTS' is not a valid integer value"),
            std::string::npos)
      << err;
  // Creation stopped at the settings: no 71000 line.
  EXPECT_FALSE(ProgramFileExists("WOLTRAX-20170418.CSV"));
  EXPECT_EQ(GlobalSettings.SelfName, "KelvraService");
}

// Settings a restart cannot mend (what stands at the name, a permission, a
// value that is no number, a directory the service may not write) exit
// with the configuration status, which systemd does not restart; a shortage
// of descriptors or memory, or a file that could not be made in a writable
// directory, exits with the failure status, which it does.
TEST_F(KelvraTest, WithoutItsSettingsTheModuleSaysSoAndCannotServe) {
  struct Case {
    const char* name;
    bool directory;       // a directory stands where the settings file belongs
    int read_error;       // the file is there but reading it fails so; 0: it reads
    bool not_creatable;   // creating the missing file fails
    bool deny_directory;  // the program directory may not be written
    const char* text;     // of the file when it is there
    const char* said;
    int status;
  };
  const Case cases[] = {
      {"directory", true, 0, false, false, "", "can neither be read nor created", kExitConfigError},
      {"unreadable", false, EACCES, false, false, "",
       "EInOutError: Cannot read the settings file Kelvra.dat: Permission denied",
       kExitConfigError},
      {"no descriptors", false, EMFILE, false, false, "",
       "EInOutError: Cannot read the settings file Kelvra.dat: Too many open files", kExitFailure},
      {"no memory", false, ENOMEM, false, false, "",
       "EInOutError: Cannot read the settings file Kelvra.dat: Cannot allocate memory",
       kExitFailure},
      {"cannot be made in a writable directory", false, 0, true, false, nullptr,
       "can neither be read nor created", kExitFailure},
      {"cannot be made in a directory that may not be written", false, 0, true, true, nullptr,
       "can neither be read nor created", kExitConfigError},
      {"MIN no number", false, 0, false, false, "MIN:lots\r\n",
       "EConvertError: 'LOTS' is not a valid "
       "integer value (settings file ",
       kExitConfigError},
      {"present", false, 0, false, false, "", nullptr, kExitFailure},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    std::filesystem::remove_all(ProgramPath("Kelvra.dat"));
    if (c.directory) {
      ASSERT_TRUE(std::filesystem::create_directory(ProgramPath("Kelvra.dat")));
    } else if (c.text != nullptr && *c.text != '\0') {
      WriteProgramFile("Kelvra.dat", c.text);
    } else if (c.text != nullptr) {
      WriteProgramFile("Kelvra.dat", "Drive:C\r\n");
    }
    testing_support::FaultInjectionEnv failing(&env_);
    if (c.read_error != 0)
      failing.FailReads(testing_support::FaultInjectionEnv::kAlways, "Kelvra.dat", c.read_error);
    if (c.not_creatable)
      failing.FailAppends(testing_support::FaultInjectionEnv::kAlways, "Kelvra.dat");
    if (c.deny_directory) failing.DenyDirectory(dir_.path() + "/");
    SetEnvForTesting(&failing);
    ::testing::internal::CaptureStderr();
    TKelvraService service;
    const std::string err = ::testing::internal::GetCapturedStderr();
    SetEnvForTesting(&env_);
    EXPECT_EQ(service.CanServe(), c.said == nullptr);
    if (c.said != nullptr) {
      EXPECT_EQ(service.FailureExitStatus(), c.status);
      EXPECT_NE(err.find(c.said), std::string::npos) << err;
    }
  }
}

}  // namespace
}  // namespace kelvra
