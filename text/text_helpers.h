#pragma once
// Shared helpers of all parts: text files, number and date-time texts.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/date_time.h"

namespace kelvra {

// Writes text to a file. With append off an existing file is deleted first.
// An empty text writes nothing (so with append off it just deletes the file)
// and gives true. Otherwise the file is appended to when it exists, else
// created, and the text written unchanged. Returns whether the file exists
// afterwards; any failure gives false, nothing is raised.
bool WriteTextFile(std::string_view text, const std::string& file_name, bool append);

// Converts a whole text to a signed 32-bit integer: leading blanks, an
// optional sign, then decimal digits or a hexadecimal number after "$",
// "x", "X" or "0x". Anything else, or a value out of range, gives 0.
int32_t StrToIntZero(std::string_view text);

// The same rules; false, with *value untouched, where StrToIntZero gives 0
// for a text that is no integer, so that a refused value can be told from
// a written 0.
bool TryStrToInt32(std::string_view text, int32_t* value);

// The same text rules for a signed 64-bit integer; false on any error.
bool TryStrToInt64(std::string_view text, int64_t* value);

// As TryStrToInt64, raising EConvertError "'<text>' is not a valid integer
// value" with the text as QuoteExcerpt gives it.
int64_t StrToInt64(std::string_view text);

// A plain signed decimal (optional sign, then digits, nothing else) as a
// signed 64-bit integer; raises EConvertError on any other text (quoted as
// StrToInt64 quotes it).
int64_t DecimalToInt64(std::string_view text);

// Nearest whole number, an exact half going to the even neighbour.
double RoundHalfEven(double value);
int64_t RoundHalfEvenToInt64(double value);

// Formats a moment with a date-time pattern (letters y m d h n s z in any
// case, "mmm" the month abbreviation, a colon the time separator).
std::string FormatDateTime(std::string_view pattern, TDateTime value);

// Empty for the moment 0; else the short date and, unless the time of day
// is 00:00:00, a blank and the long time.
std::string DateTimeText(TDateTime value);

// A whole number with its digits grouped by threes with the locale's
// thousands separator ("%1.0n"). The real overload rounds half to even.
std::string FormatGrouped(int64_t value);
std::string FormatGrouped(double value);
// The same with a given separator.
std::string GroupDigits(int64_t value, std::string_view separator);
// Appends the grouped number, or the plain decimal, to out.
void AppendGrouped(std::string* out, int64_t value, std::string_view separator);
void AppendDecimal(std::string* out, int64_t value);

// Writes value in decimal to buffer (room for 40 bytes) as printf's "%0*d"
// does with width when sign_in_width (the width counts a '-'), else as
// "%.*d" does with width as the precision (at least width digits); widths
// up to 20. Returns the length written.
size_t ZeroPadded(char* buffer, int64_t value, int width, bool sign_in_width);

// Turns a to z into capitals; every other byte stays.
std::string UpperAscii(std::string_view text);

// Calls apply with each line of a text; CR LF or a lone LF ends a line, and
// a last line needs no line end.
template <typename Apply>
void ForEachLine(std::string_view text, Apply apply) {
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    size_t line_end = end;
    if (line_end > start && text[line_end - 1] == '\r') --line_end;
    apply(text.substr(start, line_end - start));
    start = end + 1;
  }
}

// Longest excerpt of outside text that an error message quotes.
constexpr size_t kMaxQuotedBytes = 64;

// Text from a file or another outside source made fit to appear in a log
// line: every control character (bytes 0 to 31 and 127: NUL, BEL, ESC, a
// lone CR, a line feed, DEL...) becomes '?', so that a quoted value can
// neither break the CSV line nor send commands to a terminal that shows the
// log. Every other byte stays. All texts quoted from files go through it.
std::string CleanText(std::string_view text);

// CleanText of the text, and a text longer than kMaxQuotedBytes cut to that
// many bytes followed by "...". A message so never carries more than a
// short excerpt of a file that should not be shown (megabytes of junk).
std::string QuoteExcerpt(std::string_view text);

// Replaces every occurrence of one byte by another.
std::string ReplaceChar(std::string_view text, char from, char to);

}  // namespace kelvra
