/*
 * Tests ServiceStatusText, which turns one pass outcome, or a list of them, together with the next
 * check time into a single status line. The cases are built by copying one measured outcome and
 * changing only the fields that matter to each case.
 */
#include "service/status_text.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/fixtures/test_support.h"

namespace kelvra {
namespace {

using testing_support::KelvraTest;

// Bytes in one GiB; the status text shows sizes in GiB to one decimal.
constexpr int64_t kGiB = int64_t{1} << 30;

TEST_F(KelvraTest, TheStatusTextShowsTheFigureTheNextCheckAndEveryAlertThatHolds) {
  env_.SetNow(2017, 4, 18, 15, 43, 2);
  const TDateTime next = env_.now;
  struct Case {
    const char* name;
    PassOutcome outcome;
    const char* text;
  };
  PassOutcome measured;
  measured.Figures.Drive = "C";
  measured.Figures.Total = measured.Figures.TotalNow = 100 * kGiB;
  // 45 GiB plus a fifth of one, so the text shows 45.2.
  measured.Figures.Used = 45 * kGiB + kGiB / 5;  // 45.2 GiB
  measured.Figures.Free = measured.Figures.Total - measured.Figures.Used;
  measured.Figures.Percent = 45;

  PassOutcome alerts = measured;
  alerts.Outlook.Usage = {true, true, "Drive 'C' on SRV1 is 45% full\r\n"};
  alerts.Outlook.FillAlert = {true, false, ""};  // on, but not raised
  alerts.Outlook.HourlyAlert = {true, true, "full within 6 hours"};

  PassOutcome unmeasured;
  // No Total is set, so the drive shows as "not measured".
  unmeasured.Figures.Drive = "D";

  PassOutcome not_mounted = unmeasured;
  not_mounted.Figures.NotMounted = true;

  PassOutcome small = measured;
  small.Figures.Used = 0;
  small.Figures.Total = small.Figures.TotalNow = kGiB / 20 - 1;  // rounds to 0.0 and 0.1
  small.Figures.Percent = 0;

  // Each line has the drive part, then "; next check at" with next's time of day, then one ";
  // alert:" part per raised alert. A default PassOutcome has no drive and gives "No drive to
  // check".
  const Case cases[] = {
      {"measured", measured, "Drive C: 45.2 GiB of 100.0 GiB used (45%); next check at 15:43:02"},
      {"alerts", alerts,
       "Drive C: 45.2 GiB of 100.0 GiB used (45%); next check at 15:43:02; alert: Drive 'C' on "
       "SRV1 is 45% full??; alert: full within 6 hours"},
      {"unmeasured", unmeasured, "Drive D: not measured; next check at 15:43:02"},
      {"not mounted", not_mounted, "Drive D: not mounted; next check at 15:43:02"},
      {"no drive", PassOutcome(), "No drive to check; next check at 15:43:02"},
      {"small", small, "Drive C: 0.0 GiB of 0.0 GiB used (0%); next check at 15:43:02"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ServiceStatusText(c.outcome, next), c.text);
  }
}

// A service of several drives names how many and the worst one (a drive
// not measured before one with an alert, before the fullest), then every
// alert of every drive.
TEST_F(KelvraTest, TheStatusTextOfSeveralDrivesNamesTheWorst) {
  env_.SetNow(2017, 4, 18, 15, 43, 2);
  PassOutcome c;
  c.Figures.Drive = "C";
  c.Figures.Total = c.Figures.TotalNow = 100 * kGiB;
  c.Figures.Used = 90 * kGiB;
  c.Figures.Free = 10 * kGiB;
  c.Figures.Percent = 90;
  PassOutcome d = c;
  d.Figures.Drive = "D";
  d.Figures.Used = 20 * kGiB;
  d.Figures.Free = 80 * kGiB;
  d.Figures.Percent = 20;
  d.Outlook.Usage = {true, true, "Drive 'D' on SRV1 is 20% full (alert at 10%)."};
  PassOutcome e;
  e.Figures.Drive = "E";
  e.Figures.NotMounted = true;

  // A list of one outcome gives exactly the single-outcome text.
  EXPECT_EQ(ServiceStatusText(std::vector<PassOutcome>{c}, env_.now),
            ServiceStatusText(c, env_.now));
  // C is 90% full with no alert, while D is 20% full with one, so D is named as the worst even
  // though C is fuller.
  EXPECT_EQ(ServiceStatusText(std::vector<PassOutcome>{c, d}, env_.now),
            "2 drives; worst: Drive D: 20.0 GiB of 100.0 GiB used (20%); next check at "
            "15:43:02; alert: Drive 'D' on SRV1 is 20% full (alert at 10%).");
  // E is not mounted, which outranks D's alert for "worst", yet the alert list still carries D's
  // alert.
  EXPECT_EQ(ServiceStatusText(std::vector<PassOutcome>{c, d, e}, env_.now),
            "3 drives; worst: Drive E: not mounted; next check at 15:43:02; alert: Drive 'D' on "
            "SRV1 is 20% full (alert at 10%).");
}

}  // namespace
}  // namespace kelvra
