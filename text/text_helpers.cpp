/*
 * Parses and formats the service's number and date-time texts, and writes text files through the
 * environment. Every integer parse goes through ParseInteger with the range of its target type.
 * The throwing variants quote the offending text via QuoteExcerpt, which cleans and shortens it
 * first. Date-time texts take their patterns and separators from GetEnv()->Formats() and pad each
 * field through AppendNumber and ZeroPadded. Grouped numbers pass FormatGrouped, then GroupDigits,
 * then AppendGrouped; the real overload first rounds half to even.
 */
#include "text/text_helpers.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "common/errors.h"
#include "os/env.h"

namespace kelvra {
// The magnitude is taken in unsigned arithmetic so INT64_MIN works, and its up to 20 digits fit
// digits. Example: -42 with width 5 gives "-0042" when the sign counts in the width, and "-00042"
// when it does not.
size_t ZeroPadded(char* buffer, int64_t value, int width, bool sign_in_width) {
  char digits[20];
  const uint64_t magnitude =
      value < 0 ? uint64_t{0} - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  const size_t count =
      static_cast<size_t>(std::to_chars(digits, digits + sizeof digits, magnitude).ptr - digits);
  size_t length = 0;
  if (value < 0) buffer[length++] = '-';
  // Padding runs from the digit count up to wanted, and never past 20 digits, which bounds what
  // the buffer must hold.
  const int wanted = width - (sign_in_width && value < 0 ? 1 : 0);
  for (int k = static_cast<int>(count); k < wanted && k < 20; ++k) buffer[length++] = '0';
  for (size_t k = 0; k < count; ++k) buffer[length++] = digits[k];
  return length;
}

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Parses the integer text rules shared by StrToIntZero and the 64-bit
// conversion. The magnitude limit keeps the result within [min, max].
bool ParseInteger(std::string_view text, int64_t min, int64_t max, int64_t* value) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  unsigned base = 10;
  if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
    base = 16;
    ++i;
  } else if (i + 1 < text.size() && text[i] == '0' && text[i + 1] == 'x') {
    base = 16;
    i += 2;
  }
  // Empty input, a bare sign or a bare prefix has no digits and fails here.
  if (i == text.size()) return false;
  // Largest magnitude allowed for the sign.
  const uint64_t limit =
      negative ? static_cast<uint64_t>(-(min + 1)) + 1u : static_cast<uint64_t>(max);
  uint64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    const int digit = HexDigit(text[i]);
    if (digit < 0 || static_cast<unsigned>(digit) >= base) return false;
    // This rejects before magnitude*base+digit passes the limit. Example with limit 2147483647 and
    // "2147483648": at the last digit 214748364 > (2147483647-8)/10 = 214748363, so the parse
    // fails.
    if (magnitude > (limit - static_cast<unsigned>(digit)) / base) return false;
    magnitude = magnitude * base + static_cast<unsigned>(digit);
  }
  if (negative) {
    *value = magnitude == 0 ? 0 : -static_cast<int64_t>(magnitude - 1) - 1;
  } else {
    *value = static_cast<int64_t>(magnitude);
  }
  return true;
}

[[noreturn]] void NotAnInteger(std::string_view text) {
  throw EConvertError("'" + QuoteExcerpt(text) + "' is not a valid integer value");
}

void AppendNumber(std::string* out, int value, int width) {
  char buffer[24];
  const size_t length = ZeroPadded(buffer, value, width, true);
  out->append(buffer, length);
}

}  // namespace

bool WriteTextFile(std::string_view text, const std::string& file_name, bool append) {
  try {
    Env* env = GetEnv();
    // Deletion comes before the empty check, so an empty text with append off still removes the
    // file.
    if (!append && env->FileExists(file_name)) env->DeleteFile(file_name);
    if (text.empty()) return true;
    // A failed write is a failure even when the file was there before.
    // A successful append leaves the file in place, so it exists afterwards.
    return env->AppendToFile(file_name, text);
  } catch (...) {
    return false;
  }
}

int32_t StrToIntZero(std::string_view text) {
  int32_t value = 0;
  return TryStrToInt32(text, &value) ? value : 0;
}

bool TryStrToInt32(std::string_view text, int32_t* value) {
  int64_t wide = 0;
  if (!ParseInteger(text, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(),
                    &wide))
    return false;
  *value = static_cast<int32_t>(wide);
  return true;
}

bool TryStrToInt64(std::string_view text, int64_t* value) {
  return ParseInteger(text, std::numeric_limits<int64_t>::min(),
                      std::numeric_limits<int64_t>::max(), value);
}

int64_t StrToInt64(std::string_view text) {
  int64_t value = 0;
  if (!TryStrToInt64(text, &value)) NotAnInteger(text);
  return value;
}

int64_t DecimalToInt64(std::string_view text) {
  size_t i = 0;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) i = 1;
  // False for an empty text or a lone sign. The scan rules out the blanks and hex prefixes that
  // TryStrToInt64 would accept, which leaves it only the range check.
  bool digits_only = i < text.size();
  for (size_t k = i; k < text.size(); ++k)
    if (text[k] < '0' || text[k] > '9') digits_only = false;
  int64_t value = 0;
  if (!digits_only || !TryStrToInt64(text, &value)) NotAnInteger(text);
  return value;
}

// Adding and taking away 2^52 leaves no fraction bits, so the sum is
// rounded to a whole number in the default rounding mode, halves to even.
// This keeps the service free of the maths library.
double RoundHalfEven(double value) {
  // A double at or above 2^52 in size has no fraction bits. A NaN fails the comparison and is
  // returned as it is.
  if (!(std::fabs(value) < 0x1p52)) return value;  // whole already, or NaN
  const double shift = std::copysign(0x1p52, value);
  // Example: 2.5 + 2^52 rounds to 2^52 + 2, giving 2, while 3.5 gives 4. copysign keeps the sign
  // of -0.3, which becomes -0.0.
  return std::copysign((value + shift) - shift, value);
}

int64_t RoundHalfEvenToInt64(double value) {
  if (!(value == value)) return 0;  // NaN
  const double rounded = RoundHalfEven(value);
  // Values at or beyond the int64 range are clamped, since converting such a double to an integer
  // is undefined.
  if (rounded >= 9.2233720368547758e18) return std::numeric_limits<int64_t>::max();
  if (rounded <= -9.2233720368547758e18) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(rounded);
}

std::string FormatDateTime(std::string_view pattern, TDateTime value) {
  const CivilDateTime c = DecodeDateTime(value);
  const FormatSettings& formats = GetEnv()->Formats();
  std::string out;
  bool after_hour = false;
  for (size_t i = 0; i < pattern.size();) {
    const char ch = pattern[i];
    const char lower = (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch + 32) : ch;
    size_t run = 1;
    if (lower == 'y' || lower == 'm' || lower == 'd' || lower == 'h' || lower == 'n' ||
        lower == 's' || lower == 'z') {
      while (i + run < pattern.size() && (pattern[i + run] | 0x20) == lower) ++run;
    }
    switch (lower) {
      case 'y':
        // Three or more y give the full year; one or two give the last two digits, as in 2024
        // becoming "24".
        if (run >= 3)
          AppendNumber(&out, c.year, 4);
        else
          AppendNumber(&out, c.year % 100, 2);
        after_hour = false;
        break;
      case 'm':
        // An m run of one or two right after an hour field means minutes. Only date fields and n,
        // s, z clear after_hour, so "hh:mm" at 09:05 gives "09", the separator, then "05".
        if (after_hour && run <= 2) {
          AppendNumber(&out, c.minute, run == 2 ? 2 : 1);
        } else if (run >= 3) {
          out += formats.ShortMonthNames[static_cast<size_t>(c.month - 1)];
        } else {
          AppendNumber(&out, c.month, run == 2 ? 2 : 1);
        }
        after_hour = false;
        break;
      case 'd':
        AppendNumber(&out, c.day, run >= 2 ? 2 : 1);
        after_hour = false;
        break;
      case 'h':
        AppendNumber(&out, c.hour, run >= 2 ? 2 : 1);
        after_hour = true;
        break;
      case 'n':
        AppendNumber(&out, c.minute, run >= 2 ? 2 : 1);
        after_hour = false;
        break;
      case 's':
        AppendNumber(&out, c.second, run >= 2 ? 2 : 1);
        after_hour = false;
        break;
      case 'z':
        AppendNumber(&out, c.millisecond, run >= 3 ? 3 : 1);
        after_hour = false;
        break;
      case ':':
        out += formats.TimeSeparator;
        break;
      default:
        out += ch;
        break;
    }
    i += run;
  }
  return out;
}

std::string DateTimeText(TDateTime value) {
  // Milliseconds are ignored: a time of day with only milliseconds prints no time part.
  if (value == 0) return {};
  const FormatSettings& formats = GetEnv()->Formats();
  std::string text = FormatDateTime(formats.ShortDateFormat, value);
  const CivilDateTime c = DecodeDateTime(value);
  if (c.hour != 0 || c.minute != 0 || c.second != 0) {
    text += ' ';
    text += FormatDateTime(formats.LongTimeFormat, value);
  }
  return text;
}

void AppendGrouped(std::string* out, int64_t value, std::string_view separator) {
  char digits[24];
  const char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  const char* p = digits;
  // Built in a local buffer and appended once: the history files format
  // hundreds of these per pass.
  char grouped[24 + 6 * 8];
  size_t length = 0;
  // The '-' is copied and p advanced so the grouping counts digits only.
  if (value < 0) grouped[length++] = *p++;
  const size_t count = static_cast<size_t>(end - p);
  if (separator.size() > 8) {  // no locale has one this long; stay correct anyway
    if (value < 0) out->push_back('-');
    for (size_t k = 0; k < count; ++k) {
      if (k > 0 && (count - k) % 3 == 0) out->append(separator);
      out->push_back(p[k]);
    }
    return;
  }
  for (size_t k = 0; k < count; ++k) {
    // A separator goes before each digit whose remaining count is a multiple of three. Example:
    // 1234567 has count 7, so separators fall before k=1 and k=4, giving "1,234,567".
    if (k > 0 && (count - k) % 3 == 0) {
      separator.copy(grouped + length, separator.size());
      length += separator.size();
    }
    grouped[length++] = p[k];
  }
  out->append(grouped, length);
}

void AppendDecimal(std::string* out, int64_t value) {
  char digits[24];
  const char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out->append(digits, static_cast<size_t>(end - digits));
}

std::string GroupDigits(int64_t value, std::string_view separator) {
  std::string out;
  AppendGrouped(&out, value, separator);
  return out;
}

std::string FormatGrouped(int64_t value) {
  return GroupDigits(value, GetEnv()->Formats().ThousandSeparator);
}

// Rounds half to even before grouping, so 2.5 gives "2" and 3.5 gives "4".
std::string FormatGrouped(double value) { return FormatGrouped(RoundHalfEvenToInt64(value)); }

std::string UpperAscii(std::string_view text) {
  std::string out(text);
  // Bytes at 0x80 and above are never changed.
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return out;
}

std::string CleanText(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) c = '?';
  }
  return out;
}

std::string QuoteExcerpt(std::string_view text) {
  static constexpr char kCutMarker[] = "...";
  // The cut is at a byte count, and "..." is added after cleaning. Example: a 100-byte text gives
  // 64 cleaned bytes plus "...", 67 bytes in all.
  const bool cut = text.size() > kMaxQuotedBytes;
  std::string out = CleanText(cut ? text.substr(0, kMaxQuotedBytes) : text);
  if (cut) out += kCutMarker;
  return out;
}

std::string ReplaceChar(std::string_view text, char from, char to) {
  std::string out(text);
  for (char& c : out)
    if (c == from) c = to;
  return out;
}

}  // namespace kelvra
