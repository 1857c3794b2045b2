/*
 * Parses the settings keys for alerts, forecasts, metrics and the status page, and collects one
 * problem text per key. Each settings line is offered to ApplyAlertSettingLine, which looks it up
 * in kAlertKeys and stores a number or a Yes/No. A bad value stores 0 or false and records a
 * problem in AlertSettingProblems. Once every line is read, SettleAlertSettingProblems turns off
 * alerts whose forecast is off and returns the problems that remain, in key order.
 */
#include "settings/alert_settings.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <tuple>

#include "settings/settings.h"
#include "text/text_helpers.h"

namespace kelvra {
namespace {

// The order must match kAlertKeys and the problem array, since the same index selects the key text
// and its problem slot.
enum Index {
  kAlertPercent,
  kForecastDays,
  kAlertDays,
  kMetrics,
  kForecastHours,
  kAlertHours,
  kStatusPage,
  kKeyCount
};

struct AlertKey {
  const char* text;  // as matched, in capitals
  const char* name;  // as the event names it
  const char* feature_off;
  // The Yes/No keys carry 0, 0 here; only the numeric keys read these bounds.
  int64_t min, max;  // range of a numeric value above 0; 0 always means off
};

constexpr AlertKey kAlertKeys[kKeyCount] = {
    {"ALERTPERCENT:", "AlertPercent", "Usage alerts are off", 1, 100},
    // A straight line through fewer than three days says nothing; the table
    // of daily averages holds 288 days.
    {"FORECASTDAYS:", "ForecastDays", "The fill forecast is off", 3, 288},
    {"ALERTDAYS:", "AlertDays", "Fill alerts are off", 1, 3650},
    {"METRICS:", "Metrics", "No metrics file is written", 0, 0},
    // The day ring holds 24 hours; a week ahead is as far as a line through
    // one day's figures is worth an alert.
    {"FORECASTHOURS:", "ForecastHours", "The hourly forecast is off", 1, 24},
    {"ALERTHOURS:", "AlertHours", "Hourly fill alerts are off", 1, 168},
    {"STATUSPAGE:", "StatusPage", "No status page is written", 0, 0},
};

bool IsYesNoKey(int index) { return index == kMetrics || index == kStatusPage; }

// Ties the problem array in the header to the number of keys here, so adding a key without
// widening the array fails to compile.
static_assert(std::tuple_size<decltype(AlertSettingProblems::ByKey)>::value == kKeyCount,
              "one problem text per key");

// Any byte up to the space character counts as a blank, so a trailing CR or tab is stripped as
// well.
std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
  return text;
}

std::string Problem(Index index, std::string_view value, const std::string& error) {
  const AlertKey& key = kAlertKeys[index];
  // A long value would only bury the key; its start says enough.
  constexpr size_t kMaxValueShown = 40;
  std::string shown = CleanText(value.substr(0, kMaxValueShown));
  // A 50-character value is shown as its first 40 characters followed by "...".
  if (value.size() > kMaxValueShown) shown += "...";
  return std::string("[Function=DiskSpaceLib.LoadSettings][Key=") + key.name + "][Value=" + shown +
         "][Error=" + error + "][Note=" + key.feature_off + "]";
}

void SetNumber(tSettings& settings, std::array<std::string, kKeyCount>& by_key, Index index,
               std::string_view value) {
  const AlertKey& key = kAlertKeys[index];
  // Only numeric indexes reach this point, so every index not named here falls through to
  // AlertDays.
  int32_t* field = index == kAlertPercent    ? &settings.AlertPercent
                   : index == kForecastDays  ? &settings.ForecastDays
                   : index == kForecastHours ? &settings.ForecastHours
                   : index == kAlertHours    ? &settings.AlertHours
                                             : &settings.AlertDays;
  *field = 0;
  int64_t number = 0;
  // For ALERTPERCENT this reads "0 (off) or 1 to 100".
  const std::string range =
      "0 (off) or " + std::to_string(key.min) + " to " + std::to_string(key.max);
  if (!TryStrToInt64(value, &number)) {
    by_key[index] = Problem(index, value, "not a whole number; allowed: " + range);
    return;
  }
  // Zero is always accepted as off; for example, ALERTPERCENT:150 is refused and stays 0, while
  // ALERTPERCENT:0 is stored.
  if (number != 0 && (number < key.min || number > key.max)) {
    by_key[index] = Problem(index, value, "out of range; allowed: " + range);
    return;
  }
  *field = static_cast<int32_t>(number);
  // A later good line for the same key clears the problem an earlier bad line left.
  by_key[index].clear();
}

void SetYesNo(tSettings& settings, std::array<std::string, kKeyCount>& by_key, Index index,
              std::string_view value) {
  bool* field = index == kMetrics ? &settings.Metrics : &settings.StatusPage;
  *field = value == "YES";
  if (value == "YES" || value == "NO") {
    by_key[index].clear();
  } else {
    by_key[index] = Problem(index, value, "neither Yes nor No");
  }
}

}  // namespace

void ApplyAlertSettingLine(tSettings& settings, AlertSettingProblems& problems,
                           const std::string& line) {
  // No key text is the beginning of another, so at most one entry matches a given line.
  for (int i = 0; i < kKeyCount; ++i) {
    const size_t key_length = std::strlen(kAlertKeys[i].text);
    // A line shorter than the key compares unequal, so short lines are skipped.
    if (line.compare(0, key_length, kAlertKeys[i].text) != 0) continue;
    const std::string_view value = Trimmed(std::string_view(line).substr(key_length));
    if (IsYesNoKey(i)) {
      SetYesNo(settings, problems.ByKey, static_cast<Index>(i), value);
    } else {
      SetNumber(settings, problems.ByKey, static_cast<Index>(i), value);
    }
  }
}

bool IsAlertSettingKey(const std::string& line) {
  for (const AlertKey& key : kAlertKeys)
    if (line.compare(0, std::strlen(key.text), key.text) == 0) return true;
  return false;
}

std::vector<std::string> SettleAlertSettingProblems(tSettings& settings,
                                                    AlertSettingProblems& problems) {
  std::array<std::string, kKeyCount>& by_key = problems.ByKey;
  // This check waits until the whole file is read, because the keys may come in either order. For
  // example, ALERTDAYS:30 with FORECASTDAYS:0 sets AlertDays to 0 and replaces that key's problem.
  if (settings.AlertDays > 0 && settings.ForecastDays == 0) {
    by_key[kAlertDays] = Problem(kAlertDays, std::to_string(settings.AlertDays),
                                 "needs the fill forecast (ForecastDays)");
    settings.AlertDays = 0;
  }
  if (settings.AlertHours > 0 && settings.ForecastHours == 0) {
    by_key[kAlertHours] = Problem(kAlertHours, std::to_string(settings.AlertHours),
                                  "needs the hourly forecast (ForecastHours)");
    settings.AlertHours = 0;
  }
  // The problems come out in Index order, and empty slots, meaning good or absent keys, are left
  // out.
  std::vector<std::string> texts;
  for (const std::string& problem : by_key)
    if (!problem.empty()) texts.push_back(problem);
  return texts;
}

}  // namespace kelvra
