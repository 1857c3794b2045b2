#pragma once
// A fixture for the tests of the usage alert, the fill forecast and the
// metrics file: a fresh pass setting on drive C (the root file system) whose
// size and free space the test sets, a clock the test moves, local time
// taken as UTC for Unix timestamps, and file writes that can be made to fail.

#include <cstdint>
#include <string>
#include <vector>

#include "tests/fault_injection_env.h"
#include "tests/test_support.h"

namespace kelvra {
namespace testing_support {

// Treats local time as UTC, so that Unix timestamps do not depend on the
// machine's time zone.
class UtcEnv : public FaultInjectionEnv {
 public:
  using FaultInjectionEnv::FaultInjectionEnv;
  int64_t UnixSeconds(TDateTime local) override;
};

class OutlookTest : public KelvraTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The drive's size and the bytes in use (free is the rest).
  void SetDisk(int64_t total, int64_t used);
  // Runs one check pass at the given local time.
  void PassAt(int year, int month, int day, int hour, int minute, int second = 0);
  // Texts of the lines with the given codes that the passes logged since the
  // last call, in order, as "code: text".
  std::vector<std::string> TakeLogged(const std::vector<std::string>& codes);

  UtcEnv utc_env_{&env_};
};

}  // namespace testing_support
}  // namespace kelvra
