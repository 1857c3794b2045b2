// Time zones and summer time: the machine's local time follows a change of
// the zone at once, the schedule keeps five minutes of real time across
// zone and summer-time changes, and the metrics timestamp is the moment
// itself also in the hour repeated when summer time ends.

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/service_thread.h"
#include "outlook/hourly_forecast.h"
#include "pass/check_pass.h"
#include "service/kelvra_service.h"
#include "settings/settings.h"
#include "tests/fixtures/mount_namespace.h"
#include "tests/fixtures/outlook_test_support.h"
#include "tests/fixtures/test_support.h"
#include "text/text_helpers.h"

namespace kelvra {
namespace {

using testing_support::KelvraTest;
using testing_support::OutlookTest;

constexpr char kCentralEurope[] = "CET-1CEST,M3.5.0,M10.5.0/3";

// Sets TZ for the test and puts the old value back afterwards.
class ScopedZoneVariable {
 public:
  ScopedZoneVariable() {
    const char* saved = std::getenv("TZ");
    had_ = saved != nullptr;
    if (had_) saved_ = saved;
  }
  ~ScopedZoneVariable() {
    if (had_) {
      ::setenv("TZ", saved_.c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }
  // Changes TZ as a changed zone file would change the zone: without
  // telling the C library.
  void Set(const char* zone) { ::setenv("TZ", zone, 1); }

 private:
  bool had_ = false;
  std::string saved_;
};

TEST(MachineLocalTime, FollowsAChangeOfZoneAtOnceAndKeepsTheRepeatedHourApart) {
  ScopedZoneVariable zone;
  Env* env = DefaultEnv();
  zone.Set("UTC0");
  ::tzset();
  (void)env->Now();

  zone.Set("JST-9");
  const int64_t unix_ms = env->UnixTimeMs();
  const TDateTime local = env->Now();
  const TDateTime expected = 25569 + static_cast<double>(unix_ms + 9 * 3600000) / kMsPerDay;
  EXPECT_LT(std::fabs(local - expected) * 86400, 2.0) << DateTimeText(local);

  zone.Set(kCentralEurope);
  const struct {
    int64_t unix_seconds;
    const char* local;
  } cases[] = {
      {1490489999, "26/03/2017 01:59:59"},  // the last second of winter time
      {1490490000, "26/03/2017 03:00:00"},  // summer time begins
      {1509237000, "29/10/2017 02:30:00"},  // first 02:30, summer time
      {1509238800, "29/10/2017 02:00:00"},  // winter time begins
      {1509240600, "29/10/2017 02:30:00"},  // second 02:30, winter time
  };
  for (const auto& c : cases)
    EXPECT_EQ(DateTimeText(env->LocalTimeOf(c.unix_seconds * 1000)), c.local) << c.unix_seconds;
}

// The hourly forecast's time of full is the local time of that moment: three
// hours after 00:30 on the night summer time begins is 04:30, not 03:30.
TEST(MachineLocalTime, HourlyFillTimeCountsTheChangeToSummerTime) {
  ScopedZoneVariable zone;
  zone.Set(kCentralEurope);
  SetEnvForTesting(nullptr);
  HourlyForecast f;
  f.SlotsPresent = 60;
  f.GrowthPerHour = 1000;
  f.HasFullTime = true;
  f.SecondsUntilFull = 3 * 3600;
  f.HoursUntilFull = 3;
  constexpr int64_t kHalfPastMidnight = 1490484600;  // 26/03/2017 00:30 CET
  const std::string text = HourlyForecastText("C", 6, f, kHalfPastMidnight);
  EXPECT_NE(text.find("full in about 3 hours, at 26/03/2017 04:30:00."), std::string::npos) << text;
}

// The machine's zone file replaced while the process runs, as setting the
// zone does, in a mount namespace of the test's own (inside a user namespace
// where the test does not run as root): local times from the next second on
// are in the new zone.
TEST(MachineLocalTime, FollowsAReplacedZoneFile) {
  const char* const utc = "/usr/share/zoneinfo/UTC";
  const char* const tokyo = "/usr/share/zoneinfo/Asia/Tokyo";
  if (::access(utc, R_OK) != 0 || ::access(tokyo, R_OK) != 0)
    GTEST_SKIP() << "needs the zone files of tzdata";
  if (::access("/etc/localtime", R_OK) != 0) GTEST_SKIP() << "no zone file /etc/localtime here";
  testing_support::RunInMountNamespace([&]() -> std::string {
    const auto bind = [](const char* zone) -> std::string {
      if (::mount(zone, "/etc/localtime", nullptr, MS_BIND, nullptr) == 0) return {};
      return std::string("binding ") + zone + " over /etc/localtime: " + std::strerror(errno);
    };
    std::string failure = bind(utc);
    if (!failure.empty()) return failure;
    ::unsetenv("TZ");
    constexpr int64_t kMoment = 1492529882000;  // 18 April 2017 15:38:02 UTC
    Env* env = DefaultEnv();
    const std::string before = DateTimeText(env->LocalTimeOf(kMoment));
    if (before != "18/04/2017 15:38:02") return "not in UTC at first: " + before;
    failure = bind(tokyo);
    if (!failure.empty()) return failure;
    // The zone file is looked at once a second at most: a second later the
    // new zone must show.
    const int64_t replaced = env->UnixTimeMs();
    while (env->UnixTimeMs() / 1000 == replaced / 1000) {
      const timespec step{0, 50 * 1000 * 1000};
      ::clock_nanosleep(CLOCK_MONOTONIC, 0, &step, nullptr);
    }
    const std::string after = DateTimeText(env->LocalTimeOf(kMoment));
    if (after != "19/04/2017 00:38:02") return "the new zone not taken up: " + after;
    return {};
  });
}

class ZoneChangeScheduleTest : public KelvraTest {
 protected:
  void SetUp() override {
    KelvraTest::SetUp();
    WriteProgramFile("Kelvra.dat", "SyslogTrap:7\r\nSyslog:\r\nDaysOfFilesRetained:7\r\n");
  }
};

// The service runs 31 minutes of real time; the zone changes once on the
// way. The passes keep their five-minute rhythm in real time (no passes
// back to back, no gap) while their local time follows the zone.
TEST_F(ZoneChangeScheduleTest, PassesKeepFiveMinutesOfRealTimeWhenTheZoneChanges) {
  constexpr int64_t kRunMs = 31 * 60000;
  const struct {
    const char* what;
    CivilDateTime start;                  // local
    int64_t offset_before, offset_after;  // seconds east of UTC
    int64_t change_after_ms;              // from the start
    std::vector<std::string> local_passes;
  } cases[] = {
      {"UTC to JST",
       {2017, 4, 18, 15, 38, 2},
       0,
       9 * 3600,
       12 * 60000,
       {"18/04/2017 15:38:02", "18/04/2017 15:43:01", "18/04/2017 15:48:01", "19/04/2017 00:53:01",
        "19/04/2017 00:58:01", "19/04/2017 01:03:01", "19/04/2017 01:08:01"}},
      {"JST to UTC",
       {2017, 4, 19, 0, 38, 2},
       9 * 3600,
       0,
       12 * 60000,
       {"19/04/2017 00:38:02", "19/04/2017 00:43:01", "19/04/2017 00:48:01", "18/04/2017 15:53:01",
        "18/04/2017 15:58:01", "18/04/2017 16:03:01", "18/04/2017 16:08:01"}},
      {"summer time begins at 02:00",
       {2017, 3, 26, 1, 38, 2},
       3600,
       7200,
       (21 * 60 + 58) * 1000,
       {"26/03/2017 01:38:02", "26/03/2017 01:43:01", "26/03/2017 01:48:01", "26/03/2017 01:53:01",
        "26/03/2017 01:58:01", "26/03/2017 03:03:01", "26/03/2017 03:08:01"}},
      {"summer time ends at 03:00",
       {2017, 10, 29, 2, 38, 2},
       7200,
       3600,
       (21 * 60 + 58) * 1000,
       {"29/10/2017 02:38:02", "29/10/2017 02:43:01", "29/10/2017 02:48:01", "29/10/2017 02:53:01",
        "29/10/2017 02:58:01", "29/10/2017 02:03:01", "29/10/2017 02:08:01"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    env_.zone_offset_seconds = c.offset_before;
    env_.now = EncodeDateTime(c.start);
    const int64_t start_ms = env_.UnixTimeMs();
    std::vector<int64_t> pass_ms;
    std::vector<std::string> pass_local;
    {
      TKelvraService service;
      service.SetCheckPassForTesting([&] {
        pass_ms.push_back(env_.UnixTimeMs() - start_ms);
        pass_local.push_back(DateTimeText(env_.Now()));
      });
      ServiceThread thread(&service, nullptr);
      bool changed = false;
      env_.wait_hook = [&](TDateTime end) {
        // The wait's end as Unix time; the hook moves the clock only up to it.
        const int64_t end_ms = env_.UnixTimeMs() + std::llround((end - env_.now) * kMsPerDay);
        if (!changed && start_ms + c.change_after_ms <= end_ms) {
          env_.AdvanceTo(env_.now +
                         static_cast<double>(start_ms + c.change_after_ms - env_.UnixTimeMs()) /
                             kMsPerDay);
          env_.SetZoneOffset(c.offset_after);
          changed = true;
        }
        if (start_ms + kRunMs <= end_ms) {
          env_.AdvanceTo(env_.now +
                         static_cast<double>(start_ms + kRunMs - env_.UnixTimeMs()) / kMsPerDay);
          thread.PostRequest(ServiceControl::kStop);
        }
      };
      service.ServiceExecute(thread);
      env_.wait_hook = nullptr;
      EXPECT_FALSE(service.EndedByError());
    }
    EXPECT_EQ(pass_local, c.local_passes);
    // The first pass half a second after the start, then one a millisecond
    // after each due moment: one second before the start plus k times five
    // minutes of real time.
    std::vector<int64_t> expected_ms = {500};
    for (int64_t k = 1; k < 7; ++k) expected_ms.push_back(k * 300000 - 1000 + 1);
    EXPECT_EQ(pass_ms, expected_ms);
  }
}

using MetricsTimestampTest = OutlookTest;

// 02:30 comes twice on the day summer time ends; each gives its own moment.
TEST_F(MetricsTimestampTest, IsTheMomentItselfInTheRepeatedHour) {
  settings().Metrics = true;
  SetDisk(1000, 400);
  const struct {
    int64_t offset;  // seconds east of UTC
    int64_t unix_seconds;
  } cases[] = {{7200, 1509237000}, {3600, 1509240600}};
  for (const auto& c : cases) {
    env_.zone_offset_seconds = c.offset;
    PassAt(2017, 10, 29, 2, 30, 0);
    const std::string text = ReadProgramFile("kelvra.prom");
    const std::string series = "\nkelvra_last_check_timestamp_seconds{";
    const size_t line = text.find(series);
    ASSERT_NE(line, std::string::npos) << text;
    const size_t value = text.find("} ", line) + 2;
    EXPECT_EQ(text.substr(value, text.find('\n', value) - value), std::to_string(c.unix_seconds))
        << c.offset;
  }
}

}  // namespace
}  // namespace kelvra
