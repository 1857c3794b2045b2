/*
 * Checks the text helpers: writing text files through the installed Env, strict and lenient
 * integer parsing with its error messages, and cleaning and excerpting outside text. It also
 * covers half-even rounding, grouped numbers, date and time patterns and zero padding. Tests that
 * read the Env's formats or write files use KelvraTest, so files go to a temporary program
 * directory and format changes reach only that test's fake env. The rest need no fixture.
 */
#include "text/text_helpers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>

#include "common/errors.h"
#include "tests/fixtures/fault_injection_env.h"
#include "tests/fixtures/test_support.h"

namespace kelvra {
namespace {

using testing_support::FaultInjectionEnv;
using testing_support::KelvraTest;

using TextHelpersTest = KelvraTest;

TEST_F(TextHelpersTest, WriteTextFileDeletesAppendsAndReportsExistence) {
  struct Case {
    const char* before;  // nullptr: no file
    const char* text;
    bool append;
    bool result;
    const char* after;  // nullptr: no file
  };
  // Empty text without append deletes the file and still returns true. Empty text with append
  // leaves an existing file as it is and creates none.
  const Case cases[] = {
      {nullptr, "abc\r\n", false, true, "abc\r\n"},
      {nullptr, "abc", true, true, "abc"},
      {"old", "new", false, true, "new"},
      {"old", "new", true, true, "oldnew"},
      {"old", "", false, true, nullptr},
      {"old", "", true, true, "old"},
      {nullptr, "", true, true, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.before ? c.before : "(none)") + " + '" + c.text +
                 "' append=" + (c.append ? "on" : "off"));
    const std::string name = "out.txt";
    // Each case starts without a file left over from the one before.
    std::remove(ProgramPath(name).c_str());
    if (c.before) WriteProgramFile(name, c.before);
    EXPECT_EQ(WriteTextFile(c.text, name, c.append), c.result);
    // ASSERT ends the test here, so no file is read when the existence check already failed.
    ASSERT_EQ(ProgramFileExists(name), c.after != nullptr);
    if (c.after) {
      EXPECT_EQ(ReadProgramFile(name), c.after);
    }
  }
}

TEST_F(TextHelpersTest, WriteTextFileFailuresGiveFalse) {
  // A missing directory makes both appending and overwriting fail.
  EXPECT_FALSE(WriteTextFile("x", "no-such-dir/out.txt", true));
  EXPECT_FALSE(WriteTextFile("x", "no-such-dir/out.txt", false));

  // The file is there afterwards, but the text never reached it.
  WriteProgramFile("kept.txt", "old");
  // FaultInjectionEnv wraps env_ and makes every append fail.
  FaultInjectionEnv refusing(&env_);
  refusing.FailAppends(FaultInjectionEnv::kAlways);
  SetEnvForTesting(&refusing);
  EXPECT_FALSE(WriteTextFile("new", "kept.txt", true));
  // env_ is reinstalled before refusing goes out of scope at the end of the test, so no installed
  // env outlives its object. The read below then goes through env_.
  SetEnvForTesting(&env_);
  EXPECT_EQ(ReadProgramFile("kept.txt"), "old");
}

TEST(TextHelpers, StrToIntZero) {
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
  struct Case {
    const char* text;
    int32_t value;
  };
  // Accepted input is leading spaces, an optional sign, then decimal digits or hex after $, x, X
  // or 0x; a sign may come before $. A value outside int32, or a stray character such as a
  // trailing space, comma or dot, gives 0 rather than an error. "$80000000" is 2147483648 and so
  // too large.
  const Case cases[] = {
      {"123", 123},
      {"007", 7},
      {"+7", 7},
      {"-7", -7},
      {"   42", 42},
      {" 3", 3},
      {"$1F", 31},
      {"x1f", 31},
      {"X1F", 31},
      {"0x1F", 31},
      {"-$10", -16},
      {"$7FFFFFFF", kMax},
      {"2147483647", kMax},
      {"-2147483648", kMin},
      {"2147483648", 0},
      {"-2147483649", 0},
      {"$80000000", 0},
      {"99999999999999999999", 0},
      {"", 0},
      {" ", 0},
      {"-", 0},
      {"+", 0},
      {"$", 0},
      {"0x", 0},
      {"3 ", 0},
      {"1a", 0},
      {"1.5", 0},
      {"- 3", 0},
      {"$G", 0},
      {"1,000", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(StrToIntZero(c.text), c.value) << "'" << c.text << "'";
}

TEST(TextHelpers, StrToInt64ConvertsOrRaisesConvertError) {
  EXPECT_EQ(StrToInt64("10000000000"), 10000000000LL);
  EXPECT_EQ(StrToInt64(" -1"), -1);
  EXPECT_EQ(StrToInt64("$7FFFFFFFFFFFFFFF"), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(StrToInt64("-9223372036854775808"), std::numeric_limits<int64_t>::min());

  // Each input must raise EConvertError with a message quoting it: out of range by one, a trailing
  // space, an exponent or a lone sign.
  for (const char* bad : {"", "9223372036854775808", "12 ", "1e3", "-"}) {
    try {
      StrToInt64(bad);
      ADD_FAILURE() << "no error for '" << bad << "'";
    } catch (const EConvertError& e) {
      EXPECT_EQ(std::string(e.what()), "'" + std::string(bad) + "' is not a valid integer value");
    }
  }
}

// Outside text in a message: control characters replaced, long texts cut to
// 64 bytes and marked, so a message never carries a whole file.
TEST(TextHelpers, ConversionErrorsQuoteAShortCleanExcerpt) {
  // At most 64 bytes are kept, so the six letters after them must not reach a message.
  const std::string long_text = std::string(64, 'a') + "SECRET";
  struct Case {
    std::string text;
    std::string quoted;
  };
  const Case cases[] = {
      {"", ""},
      {"12 ", "12 "},
      {std::string("1\r\n\t\x1b\x7f\x00z", 8),
       "1?????"
       "?z"},
      {std::string(64, 'b'), std::string(64, 'b')},
      {long_text, std::string(64, 'a') + "..."},
      {std::string(2 << 20, '\x01'), std::string(64, '?') + "..."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(QuoteExcerpt(c.text), c.quoted);
    // The unary + turns each captureless lambda into a plain function pointer, so both fit one
    // initializer list. Both converters must quote the same excerpt.
    for (auto convert : {+[](std::string_view t) { StrToInt64(t); },
                         +[](std::string_view t) { DecimalToInt64(t); }}) {
      try {
        convert(c.text);
        ADD_FAILURE() << "no error for '" << c.quoted << "'";
      } catch (const EConvertError& e) {
        EXPECT_EQ(std::string(e.what()), "'" + c.quoted + "' is not a valid integer value");
      }
    }
  }
}

TEST(TextHelpers, CleanTextShowsEveryControlCharacterAsAQuestionMark) {
  std::string bytes;
  // All 256 byte values are covered. Only bytes below 0x20 and 0x7F change; bytes 0x80 and up pass
  // through, so the size stays the same.
  for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
  const std::string clean = CleanText(bytes);
  ASSERT_EQ(clean.size(), bytes.size());
  for (int b = 0; b < 256; ++b) {
    const bool control = b < 0x20 || b == 0x7F;
    EXPECT_EQ(clean[static_cast<size_t>(b)], control ? '?' : bytes[static_cast<size_t>(b)]) << b;
  }
  // Long texts are not cut: that is QuoteExcerpt's job.
  EXPECT_EQ(CleanText(std::string(1000, 'x') + "\r"), std::string(1000, 'x') + "?");
}

TEST(TextHelpers, DecimalToInt64AcceptsOnlyPlainDecimals) {
  EXPECT_EQ(DecimalToInt64("45210887168"), 45210887168LL);
  EXPECT_EQ(DecimalToInt64("-12"), -12);
  EXPECT_EQ(DecimalToInt64("+12"), 12);
  EXPECT_EQ(DecimalToInt64("-9223372036854775808"), std::numeric_limits<int64_t>::min());
  // Unlike StrToInt64, this accepts no spaces, hex prefixes or group separators.
  for (const char* bad : {"", "-", " 1", "1 ", "$10", "0x10", "1,000", "9223372036854775808"})
    EXPECT_THROW(DecimalToInt64(bad), EConvertError) << "'" << bad << "'";
}

TEST(TextHelpers, RoundHalfEven) {
  struct Case {
    double value;
    double rounded;
  };
  // Ties go to the even neighbour on both sides of zero, so 2.5 gives 2 and -2.5 gives -2. Other
  // values go to the nearest whole number, so 2.5001 gives 3.
  const Case cases[] = {{0.5, 0},   {1.5, 2},   {2.5, 2},    {3.5, 4},    {-0.5, 0},
                        {-1.5, -2}, {-2.5, -2}, {2.4999, 2}, {2.5001, 3}, {-7.2, -7}};
  for (const Case& c : cases) {
    EXPECT_EQ(RoundHalfEven(c.value), c.rounded) << c.value;
    EXPECT_EQ(RoundHalfEvenToInt64(c.value), static_cast<int64_t>(c.rounded)) << c.value;
  }
}

TEST_F(TextHelpersTest, FormatGroupedGroupsByThreesWithTheLocaleSeparator) {
  struct Case {
    int64_t value;
    const char* text;
  };
  // The int64 minimum is included because its magnitude is one more than the int64 maximum.
  const Case cases[] = {
      {0, "0"},
      {999, "999"},
      {1000, "1,000"},
      {45210887168LL, "45,210,887,168"},
      {-999, "-999"},
      {-100000, "-100,000"},
      {-1234567, "-1,234,567"},
      {std::numeric_limits<int64_t>::max(), "9,223,372,036,854,775,807"},
      {std::numeric_limits<int64_t>::min(), "-9,223,372,036,854,775,808"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatGrouped(c.value), c.text);

  struct RealCase {
    double value;
    const char* text;
  };
  // Doubles are rounded half to even before grouping: 1234.5 gives 1,234 and 1235.5 gives 1,236.
  const RealCase real_cases[] = {
      {2.5, "2"},        {3.5, "4"},   {1234.5, "1,234"},
      {1235.5, "1,236"}, {-2.5, "-2"}, {45210887168.4, "45,210,887,168"},
  };
  for (const RealCase& c : real_cases) EXPECT_EQ(FormatGrouped(c.value), c.text) << c.value;

  // FormatGrouped takes its separator from the env's formats, while GroupDigits takes one
  // directly.
  env_.formats.ThousandSeparator = ".";
  EXPECT_EQ(FormatGrouped(int64_t{45210887168}), "45.210.887.168");
  EXPECT_EQ(GroupDigits(-1234567, " "), "-1 234 567");
}

TEST_F(TextHelpersTest, FormatDateTimePatterns) {
  // Month 01 and minute 04 differ, so a pattern that mixes them up shows.
  const TDateTime moment = EncodeDateTime(2017, 1, 8, 15, 4, 9, 7);
  struct Case {
    const char* pattern;
    const char* separator;
    const char* text;
  };
  // In these patterns, MM and mm right after an hour field give minutes, elsewhere the month, and
  // nn gives minutes. Only ':' becomes the time separator, which may be several characters long;
  // '-' and '/' stay as written.
  const Case cases[] = {
      {"yyyymmdd", ":", "20170108"},
      {"HH:MM:SS", ":", "15:04:09"},
      {"hh:mm:ss.zzz", ":", "15:04:09.007"},
      {"MMM DD YYYY HH:MM:SS", ":", "Jan 08 2017 15:04:09"},
      {"YYYY-MM-DD HH:MM:SS", ":", "2017-01-08 15:04:09"},
      {"yyyymmddhhnnsszzz", ":", "20170108150409007"},
      {"dd/mm/yyyy", ":", "08/01/2017"},
      {"HH:MM:SS", ".", "15.04.09"},
      {"hh:mm:ss.zzz", "h", "15h04h09.007"},
      {"MMM DD YYYY HH:MM:SS", " - ", "Jan 08 2017 15 - 04 - 09"},
  };
  for (const Case& c : cases) {
    env_.formats.TimeSeparator = c.separator;
    EXPECT_EQ(FormatDateTime(c.pattern, moment), c.text) << c.pattern << " sep " << c.separator;
  }

  // ShortMonthNames[0] is January, and MMM uses it exactly as set.
  env_.formats.ShortMonthNames[0] = "janv.";
  EXPECT_EQ(FormatDateTime("MMM DD", moment), "janv. 08");
}

TEST_F(TextHelpersTest, DateTimeText) {
  struct Case {
    TDateTime moment;
    const char* text;
  };
  // A zero moment gives an empty text, and midnight shows the date alone, while one second past
  // midnight shows the time too.
  const Case cases[] = {
      {0, ""},
      {EncodeDateTime(2017, 4, 18), "18/04/2017"},
      {EncodeDateTime(2017, 4, 18, 15, 38, 2), "18/04/2017 15:38:02"},
      {EncodeDateTime(2017, 4, 18, 0, 0, 1), "18/04/2017 00:00:01"},
  };
  for (const Case& c : cases) EXPECT_EQ(DateTimeText(c.moment), c.text) << c.moment;

  // Date and time each follow their own format, and the ':' in the time format becomes the
  // separator, giving 15.38.
  env_.formats.ShortDateFormat = "yyyy-mm-dd";
  env_.formats.LongTimeFormat = "hh:nn";
  env_.formats.TimeSeparator = ".";
  EXPECT_EQ(DateTimeText(EncodeDateTime(2017, 4, 18, 15, 38, 2)), "2017-04-18 15.38");
}

// Zero padding gives what printf's "%0*d" and "%.*d" give, signs and
// figures wider than the width included.
TEST(TextHelpers, ZeroPaddedMatchesPrintf) {
  const int64_t kValues[] = {0,
                             7,
                             -7,
                             42,
                             999,
                             2026,
                             -2026,
                             12345,
                             71003,
                             -71003,
                             123456789,
                             std::numeric_limits<int32_t>::max(),
                             std::numeric_limits<int32_t>::min()};
  for (const int64_t value : kValues) {
    for (const int width : {1, 2, 3, 4, 5}) {
      char expected[64];
      char buffer[40];
      // Example for -7 at width 3: %0*lld counts the sign in the width and gives -07, while %.*lld
      // pads the digits only and gives -007. The last argument of ZeroPadded chooses between these
      // two forms.
      std::snprintf(expected, sizeof expected, "%0*lld", width, static_cast<long long>(value));
      // ZeroPadded returns the number of chars written, which sets the length of the compared
      // text. The 40-byte buffer holds any value in the list at these widths.
      EXPECT_EQ(std::string(buffer, ZeroPadded(buffer, value, width, true)), expected)
          << value << " %0" << width << "d";
      std::snprintf(expected, sizeof expected, "%.*lld", width, static_cast<long long>(value));
      EXPECT_EQ(std::string(buffer, ZeroPadded(buffer, value, width, false)), expected)
          << value << " %." << width << "d";
    }
  }
}

}  // namespace
}  // namespace kelvra
