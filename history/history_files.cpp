#include "history/history_files.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <functional>

#include "common/errors.h"
#include "common/exit_status.h"
#include "os/env.h"
#include "report/refused_write.h"
#include "text/text_helpers.h"

namespace kelvra {
namespace history_files {

std::string ReadHistoryFile(const std::string& file_name, size_t max_bytes) {
  const std::string cannot_read = "Cannot read the history file " + QuoteExcerpt(file_name) + ": ";
  // The history lies in the program directory; a name from the settings
  // that starts elsewhere is no file of the service's.
  if (!file_name.empty() && file_name[0] == '/')
    throw Refused<EInOutError>(EInOutError(cannot_read + "it lies outside the program directory"),
                               file_name);
  std::string contents;
  // The files are the service's own and written without following a link,
  // so they are read the same way: a link, a hard link or a mount planted
  // in their place or their path would otherwise show its target's first
  // line in the error that quotes it.
  if (!GetEnv()->ReadOwnFileHead(file_name, max_bytes, &contents)) {
    const int error = errno;
    if (error == ENOENT) return std::string();
    const EInOutError failure(cannot_read + OwnFileFailureReason(file_name, error));
    if (RestartMayCure(error)) throw failure;
    throw Refused<EInOutError>(failure, file_name);
  }
  if (contents.size() > max_bytes)
    throw Refused<EInOutError>(
        EInOutError("The history file " + QuoteExcerpt(file_name) + " is larger than " +
                    std::to_string(max_bytes) + " bytes"),
        file_name);
  return contents;
}

void WriteHistoryFile(const std::string& file_name, std::string_view contents) {
  if (!GetEnv()->ReplaceFile(file_name, contents)) {
    const int error = errno;
    throw EInOutError("Cannot write the history file " + QuoteExcerpt(file_name) + ": " +
                      WriteFailureReason(file_name, error));
  }
}

const std::string& WithoutCommas(std::string_view text) {
  static std::string out;
  out.clear();
  for (char c : text)
    if (c != ',') out += c;
  return out;
}

void SplitAt(std::string_view text, char separator, std::string_view* head,
             std::string_view* tail) {
  const size_t at = text.find(separator);
  if (at == std::string_view::npos) {
    *head = std::string_view();
    *tail = text;
  } else {
    *head = text.substr(0, at);
    *tail = text.substr(at + 1);
  }
}

TextMark TextMark::Of(std::string_view text) {
  return TextMark{text.size(), std::hash<std::string_view>()(text)};
}

struct FigureDigits::Entry {
  int64_t value = 0;
  uint8_t length = 0;  // 0 until formatted
  char digits[20];     // "-9223372036854775808" at the most
};

FigureDigits::FigureDigits(size_t count) : entries_(new Entry[count]) {}
FigureDigits::~FigureDigits() { delete[] entries_; }

std::string_view FigureDigits::Of(size_t index, int64_t value) {
  Entry& entry = entries_[index];
  if (entry.length == 0 || entry.value != value) {
    entry.value = value;
    entry.length = static_cast<uint8_t>(
        std::to_chars(entry.digits, entry.digits + sizeof entry.digits, value).ptr - entry.digits);
  }
  return std::string_view(entry.digits, entry.length);
}

namespace {

// Room for a line: a number, a separator, grouped digits, CR LF.
constexpr size_t kMaxLineBytes = 20 + 1 + 27 + 2;

char* PutNumber(char* p, int64_t number, char separator) {
  p = std::to_chars(p, p + 20, number).ptr;
  *p++ = separator;
  return p;
}

}  // namespace

void AppendNumberedLineOfDigits(std::string* out, int64_t number, std::string_view digits) {
  // Built in a local buffer and appended once: the files hold hundreds of
  // these lines.
  char line[kMaxLineBytes];
  char* p = PutNumber(line, number, '-');
  if (!digits.empty() && digits[0] == '-') {
    *p++ = '-';
    digits.remove_prefix(1);
  }
  // The first group holds what is left over from whole groups of three;
  // copied a byte at a time, as the groups are too short for a call to
  // memcpy to pay.
  const char* d = digits.data();
  const char* const end = d + digits.size();
  size_t group = digits.size() % 3 == 0 ? 3 : digits.size() % 3;
  while (d != end) {
    for (; group > 0; --group) *p++ = *d++;
    if (d != end) *p++ = ',';
    group = 3;
  }
  *p++ = '\r';
  *p++ = '\n';
  out->append(line, static_cast<size_t>(p - line));
}

void AppendCountedLine(std::string* out, int64_t number, std::string_view digits) {
  char line[kMaxLineBytes];
  char* p = PutNumber(line, number, '=');
  p = std::copy(digits.begin(), digits.end(), p);
  *p++ = '\r';
  *p++ = '\n';
  out->append(line, static_cast<size_t>(p - line));
}

void AppendNumberedLine(std::string* out, int64_t number, int64_t value) {
  AppendDecimal(out, number);
  *out += '-';
  AppendGrouped(out, value, ",");
  *out += "\r\n";
}

}  // namespace history_files
}  // namespace kelvra
