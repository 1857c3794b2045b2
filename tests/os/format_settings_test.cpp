/*
 * Checks PatternFromStrftime, which translates strftime formats into the dd/mm/yyyy and hh:nn:ss
 * pattern notation. It also checks that LoadFormatSettings falls back to fixed defaults when the
 * locale variables name no real locale. ScopedLocaleVariables saves LC_ALL, LC_TIME, LC_NUMERIC
 * and LANG when created, lets each case set or unset them, and restores them when destroyed.
 */
#include "os/format_settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace kelvra {
namespace {

TEST(FormatSettings, PatternFromStrftime) {
  struct Case {
    const char* format;
    const char* pattern;
  };
  const Case cases[] = {
      {"%d/%m/%Y", "dd/mm/yyyy"},
      {"%m/%d/%y", "mm/dd/yy"},
      {"%d.%m.%Y", "dd.mm.yyyy"},
      {"%Y-%m-%d", "yyyy-mm-dd"},
      {"%F", "yyyy-mm-dd"},
      {"%D", "mm/dd/yy"},
      {"%-d/%-m/%y", "d/m/yy"},
      {"%e %b %Y", "d mmm yyyy"},
      {"%d//%m//%Ey", "dd//mm//yy"},
      {"%A %d %b %Y", "dd mmm yyyy"},
      {"%T", "hh:nn:ss"},
      {"%H:%M:%S", "hh:nn:ss"},
      {"%OH:%OM:%OS", "hh:nn:ss"},
      {"%H.%M.%S", "hh.nn.ss"},
      {"%r", "hh:nn:ss"},
      {"%I:%M:%S %p", "hh:nn:ss"},
      {"%Z %I:%M:%S %p", "hh:nn:ss"},
      {"%l:%M:%S %p %Z", "h:nn:ss"},
      {"%-H:%M", "h:nn"},
      {"%R", "hh:nn"},
      {"100%%", "100%"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(PatternFromStrftime(c.format), c.pattern) << c.format;
}

// Sets locale variables for one test and puts the old values back.
class ScopedLocaleVariables {
 public:
  // Only variables that are set are saved; the others stay empty optionals.
  ScopedLocaleVariables() {
    for (int i = 0; i < kCount; ++i) {
      const char* value = std::getenv(kNames[i]);
      if (value) saved_[i] = value;
    }
  }
  // A variable that was unset at construction is unset again, not set to empty text.
  ~ScopedLocaleVariables() {
    for (int i = 0; i < kCount; ++i) {
      if (saved_[i])
        ::setenv(kNames[i], saved_[i]->c_str(), 1);
      else
        ::unsetenv(kNames[i]);
    }
  }
  // nullptr unsets the variable.
  void Set(const char* lc_all, const char* lc_time, const char* lc_numeric, const char* lang) {
    // The order matches kNames.
    const char* values[kCount] = {lc_all, lc_time, lc_numeric, lang};
    for (int i = 0; i < kCount; ++i) {
      if (values[i])
        ::setenv(kNames[i], values[i], 1);
      else
        ::unsetenv(kNames[i]);
    }
  }

 private:
  static constexpr int kCount = 4;
  static constexpr const char* kNames[kCount] = {"LC_ALL", "LC_TIME", "LC_NUMERIC", "LANG"};
  // optional tells an unset variable apart from one set to empty text.
  std::optional<std::string> saved_[kCount];
};

// None of these settings names a real locale, so each must give the same defaults: a colon,
// dd/mm/yyyy, hh:nn:ss, a comma and English short month names.
TEST(FormatSettings, DefaultsWithoutARealLocale) {
  struct Case {
    const char* lc_all;
    const char* lc_time;
    const char* lc_numeric;
    const char* lang;
  };
  const Case cases[] = {
      {nullptr, nullptr, nullptr, nullptr},     {"", "", "", ""},
      {"C", nullptr, nullptr, nullptr},         {nullptr, "POSIX", "POSIX", "C"},
      {"C.UTF-8", nullptr, nullptr, "C.UTF-8"}, {nullptr, nullptr, nullptr, "xx_NOWHERE.UTF-8"},
  };
  // Created once, before the loop, so the original values come back only after every case has run.
  ScopedLocaleVariables variables;
  for (const Case& c : cases) {
    // All four variables are set or unset in each case, so no value from an earlier case carries
    // over.
    variables.Set(c.lc_all, c.lc_time, c.lc_numeric, c.lang);
    const FormatSettings settings = LoadFormatSettings();
    SCOPED_TRACE(std::string("LANG=") + (c.lang ? c.lang : "(unset)"));
    EXPECT_EQ(settings.TimeSeparator, ":");
    EXPECT_EQ(settings.ShortDateFormat, "dd/mm/yyyy");
    EXPECT_EQ(settings.LongTimeFormat, "hh:nn:ss");
    EXPECT_EQ(settings.ThousandSeparator, ",");
    EXPECT_EQ(settings.ShortMonthNames[0], "Jan");
    EXPECT_EQ(settings.ShortMonthNames[3], "Apr");
    EXPECT_EQ(settings.ShortMonthNames[11], "Dec");
  }
}

}  // namespace
}  // namespace kelvra
