// The built service in a zone with summer time, on a fast fake clock
// (libfaketime), through the night summer time ends.

#include <glob.h>
#include <signal.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/fixtures/blackbox_support.h"

namespace kelvra {
namespace {

using testing_support::ChildProcess;
using testing_support::ProgramDirectory;
using testing_support::WaitFor;

// libfaketime's preload library; empty when it is not installed.
std::string FakeTimeLibrary() {
  glob_t found{};
  std::string path;
  if (::glob("/usr/lib{,64,/*}/faketime/libfaketime.so.1", GLOB_BRACE, nullptr, &found) == 0 &&
      found.gl_pathc > 0)
    path = found.gl_pathv[0];
  ::globfree(&found);
  return path;
}

size_t Count(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

// Seconds of the day of an "hh:mm:ss" text.
int SecondsOfDay(const std::string& time) {
  return std::stoi(time.substr(0, 2)) * 3600 + std::stoi(time.substr(3, 2)) * 60 +
         std::stoi(time.substr(6, 2));
}

// Starts at 01:50 summer time (23:50 UTC); summer time ends 70 minutes
// later, when 03:00 becomes 02:00 again. Twenty passes take 95 minutes
// of the fake clock, 19 s at 300 times the speed.
TEST(BlackBoxTimeZone, PassesKeepTheirRhythmWhenSummerTimeEnds) {
  const std::string faketime = FakeTimeLibrary();
  if (faketime.empty()) GTEST_SKIP() << "needs libfaketime (Debian package faketime)";
  ProgramDirectory dir;
  dir.Write("Kelvra.dat", "Drive:C\r\nSyslog:\r\nSyslogTrap:7\r\nMetrics:Yes\r\n");
  const std::string csv = "WOLTRAX-20171029.CSV";
  constexpr size_t kPasses = 20;
  // A build with AddressSanitizer wants its runtime first; libfaketime
  // goes first here, which it then tolerates.
  const char* asan = std::getenv("ASAN_OPTIONS");
  const std::string asan_options =
      std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0";
  ChildProcess service(dir.executable(), {}, dir.path(),
                       {{"LD_PRELOAD", faketime},
                        {"ASAN_OPTIONS", asan_options},
                        {"FAKETIME", "@2017-10-29 01:50:00 x300"},
                        {"TZ", "CET-1CEST,M3.5.0,M10.5.0/3"},
                        {"KELVRA_REGISTRY_ROOT", dir.File("registry")}},
                       dir.path());
  const bool done = WaitFor([&] { return Count(dir.Read(csv), ",71003,") >= kPasses; }, 90000);
  service.Signal(SIGTERM);
  int status = -1;
  ASSERT_TRUE(service.WaitExit(10000, &status));
  ASSERT_TRUE(done) << Count(dir.Read(csv), ",71003,") << " passes\n" << service.Stderr();
  EXPECT_EQ(status, 0) << service.Stderr();

  // The local times at which the passes began.
  const std::string text = dir.Read(csv);
  std::vector<int> starts;
  size_t line = 0;
  for (const auto& record : testing_support::ParseCsvLog(text)) {
    if (record.code == "70000" && record.message.find("(start)") != std::string::npos)
      starts.push_back(SecondsOfDay(text.substr(line, 8)));
    line = text.find("\r\n", line) + 2;
  }
  ASSERT_GE(starts.size(), kPasses);
  // Local time goes back an hour once; apart from that the passes follow
  // each other by five minutes (the fake clock runs fast, so a few seconds
  // of slack on either side).
  int turns = 0;
  for (size_t i = 1; i < starts.size(); ++i) {
    int gap = starts[i] - starts[i - 1];
    if (gap < 0) {
      ++turns;
      gap += 3600;
    }
    EXPECT_GE(gap, 240) << "pass " << i;
    EXPECT_LE(gap, 360) << "pass " << i;
  }
  EXPECT_EQ(turns, 1);

  // The last pass ran in the repeated hour, in winter time (UTC+1): the
  // metrics timestamp is that moment, not an hour off.
  const std::string metrics = dir.Read("kelvra.prom");
  const size_t series = metrics.find("\nkelvra_last_check_timestamp_seconds{");
  ASSERT_NE(series, std::string::npos) << metrics;
  const size_t value = metrics.find("} ", series) + 2;
  const long long stamp = std::stoll(metrics.substr(value));
  const int last_local = starts.back();
  ASSERT_GE(last_local, 2 * 3600);
  ASSERT_LT(last_local, 3 * 3600);
  const long long expected = 1509238800LL + (last_local - 2 * 3600);  // 02:00 winter time
  EXPECT_GE(stamp, expected - 5);
  EXPECT_LE(stamp, expected + 5);
}

}  // namespace
}  // namespace kelvra
