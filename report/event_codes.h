#pragma once
// Every event code the system logs, with its severity digit (the leading
// digit: 3 error, 5 notice, 6 informational, 7 debug) and what it reports.
// Add a new code here first: the table's test refuses a code used twice or a
// severity that does not match the code's leading digit.

#include <cstdint>

namespace kelvra {

struct EventCodeInfo {
  int32_t code;
  int32_t severity;
  const char* event;
};

// A write refused because no regular file stands at the name.
constexpr int32_t kCodeFileRefused = 30011;

// The syslog host's name gives no address, and no earlier look-up gave one.
constexpr int32_t kCodeSyslogHostUnresolved = 30020;
// The drive could not be measured for a reason other than a time-out.
constexpr int32_t kCodeDriveUnmeasured = 30003;
// The settings file was read again on request (SIGHUP), or could not be.
constexpr int32_t kCodeSettingsNotReloaded = 31006;
constexpr int32_t kCodeSettingsReloaded = 51006;

// Codes named where they are logged by the alerts, forecast and metrics.
constexpr int32_t kCodeUsageAlert = 30100;
constexpr int32_t kCodeFillAlert = 30101;
constexpr int32_t kCodeBadAlertSetting = 30102;
constexpr int32_t kCodeMetricsNotWritten = 30103;
constexpr int32_t kCodeUsageAlertCleared = 50100;
constexpr int32_t kCodeFillForecast = 60100;
constexpr int32_t kCodeHourlyFillAlert = 30104;
constexpr int32_t kCodeStatusPageNotWritten = 30105;
constexpr int32_t kCodeHourlyFillAlertCleared = 50101;
constexpr int32_t kCodeHourlyForecast = 60101;

constexpr EventCodeInfo kEventCodes[] = {
    {30000, 3, "writing the service's registry values failed"},
    {30001, 3, "check pass without a drive"},
    {30002, 3, "the drive's size query did not answer in time; the check counts it unqueried"},
    {30003, 3,
     "the drive could not be measured: no link, a link to nothing, a stale mount (first check, "
     "then once a day)"},
    {30010, 3, "the schedule ended through an error; the service ends"},
    {30011, 3, "a file was not written: something other than a regular file stands in its place"},
    {30020, 3, "the syslog host's name gives no address; its datagrams are dropped (once a day)"},
    {30100, 3, "used space reached the alert percentage (again once a day while it stays)"},
    {30101, 3, "the fill forecast says the drive is full within the alert days"},
    {30102, 3,
     "a setting is bad: its feature is off, no drive is set, or 0 is used (SyslogTrap, "
     "DaysOfFilesRetained)"},
    {30103, 3, "the metrics file could not be written"},
    {30104, 3, "the hourly forecast says the drive is full within the alert hours"},
    {30105, 3, "the status page could not be written"},
    {31006, 3, "the settings file could not be read again; the settings in use stay"},
    {50001, 5, "result of a disk check (used space and percentage)"},
    {50100, 5, "used space fell back below the alert percentage"},
    {50101, 5, "the hourly forecast no longer says full within the alert hours"},
    {51006, 5, "the settings file was read again"},
    {60100, 6, "fill forecast: growth per day and, when growing, the fill date"},
    {60101, 6, "hourly forecast: growth per hour and, when growing, the fill time"},
    {69990, 6, "new day, with memory figures"},
    {70000, 7, "check pass starts; check pass ends"},
    {71000, 7, "service module created"},
    {71001, 7, "service thread started"},
    {71003, 7, "check done, next check time"},
    {71004, 7, "service stopped"},
    {71005, 7, "system shutting down"},
    {72000, 7, "average of the day ring"},
    {72001, 7, "chart bounds"},
};

}  // namespace kelvra
