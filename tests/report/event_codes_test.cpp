/*
 * Checks the kEventCodes table: no code appears twice, each code has five digits, and each entry's
 * severity equals SeverityDigit of its code. It also checks that each named code constant is in
 * the table.
 */
#include "report/event_codes.h"

#include <gtest/gtest.h>

#include <set>

#include "report/event_log.h"

namespace kelvra {
namespace {

TEST(EventCodes, EachCodeOnceWithTheSeverityOfItsLeadingDigit) {
  std::set<int32_t> seen;
  for (const EventCodeInfo& info : kEventCodes) {
    EXPECT_TRUE(seen.insert(info.code).second) << info.code << " is listed twice";
    // For example, a 71xxx code must be listed with severity 7.
    EXPECT_EQ(info.severity, SeverityDigit(info.code)) << info.code;
    EXPECT_TRUE(info.code >= 10000 && info.code <= 99999) << info.code;
  }
  for (const int32_t code :
       {kCodeUsageAlert, kCodeFillAlert, kCodeBadAlertSetting, kCodeMetricsNotWritten,
        kCodeUsageAlertCleared, kCodeFillForecast, kCodeHourlyFillAlert, kCodeStatusPageNotWritten,
        kCodeHourlyFillAlertCleared, kCodeHourlyForecast})
    EXPECT_EQ(seen.count(code), 1u) << code << " is not listed";
}

}  // namespace
}  // namespace kelvra
