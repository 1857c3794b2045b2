/*
 * Helpers that read and write a history file whole through the environment layer, and parse and
 * format its "number-value" lines. Failures raise EInOutError with the file name quoted. A missing
 * file reads as empty text, so a first run starts with no history.
 */
#include "monitor/history_files.h"

#include <cerrno>

#include "common/errors.h"
#include "os/env.h"
#include "support/refused_write.h"
#include "support/text_helpers.h"

namespace kelvra {
namespace history_files {

std::string ReadHistoryFile(const std::string& file_name, size_t max_bytes) {
  Env* env = GetEnv();
  std::string contents;
  if (!env->ReadFileHead(file_name, max_bytes, &contents)) {
    // A failed read of an absent file is not an error, but a failed read of a file that exists is.
    if (!env->FileExists(file_name)) return std::string();
    throw EInOutError("Cannot read the history file " + QuoteExcerpt(file_name));
  }
  if (contents.size() > max_bytes)
    throw EInOutError("The history file " + QuoteExcerpt(file_name) + " is larger than " +
                      std::to_string(max_bytes) + " bytes");
  return contents;
}

void WriteHistoryFile(const std::string& file_name, std::string_view contents) {
  if (!GetEnv()->ReplaceFile(file_name, contents)) {
    // errno is saved at once, before the string building below can change it.
    const int error = errno;
    throw EInOutError("Cannot write the history file " + QuoteExcerpt(file_name) + ": " +
                      WriteFailureReason(file_name, error));
  }
}

const std::string& WithoutCommas(std::string_view text) {
  // The returned reference stays valid only until the next call, so a caller must finish with one
  // line before passing the next.
  static std::string out;
  out.clear();
  for (char c : text)
    if (c != ',') out += c;
  return out;
}

void SplitAt(std::string_view text, char separator, std::string_view* head,
             std::string_view* tail) {
  const size_t at = text.find(separator);
  // "12-3,456" split at '-' gives "12" and "3,456", while "abc" gives "" and "abc". Both views
  // point into text, which must outlive them.
  if (at == std::string_view::npos) {
    *head = std::string_view();
    *tail = text;
  } else {
    *head = text.substr(0, at);
    *tail = text.substr(at + 1);
  }
}

void AppendNumberedLine(std::string* out, int64_t number, int64_t value) {
  AppendDecimal(out, number);
  *out += '-';
  // Number 5 with value 1234567 appends "5-1,234,567\r\n".
  AppendGrouped(out, value, ",");
  *out += "\r\n";
}

}  // namespace history_files
}  // namespace kelvra
