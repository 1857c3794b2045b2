#pragma once
// Pieces shared by the two history files (the day ring and the daily
// averages): reading and writing them whole, and splitting their lines.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kelvra {
namespace history_files {

// The whole file, or an empty text when it does not exist. Raises
// EInOutError when it exists but cannot be read; marked as a refusal of the
// file (RefusalOf) when the cause is the file's own and a restart would
// meet it again: a symbolic link (in its place or in its path), a mount, a
// file with more than one hard link, a directory or anything else but a
// regular file stands there, the name lies outside the program directory,
// the service may not read it, or it holds more than max_bytes (such a file
// is no history the store wrote, and reading it whole could cost any amount
// of memory). The message names the file and what stands there; nothing of
// what stands there is read. A shortage (no descriptors, no memory) raises
// the error unmarked.
std::string ReadHistoryFile(const std::string& file_name, size_t max_bytes);

// Replaces the file whole; raises EInOutError when it cannot.
void WriteHistoryFile(const std::string& file_name, std::string_view contents);

// The text with every comma removed, in a buffer reused from call to call
// (the store is used by the service thread only).
const std::string& WithoutCommas(std::string_view text);

// Splits at the first separator; without one, the head is empty and the
// tail the whole text.
void SplitAt(std::string_view text, char separator, std::string_view* head, std::string_view* tail);

// Appends "number-value" (the value grouped by threes with commas) and CR LF.
void AppendNumberedLine(std::string* out, int64_t number, int64_t value);

// The decimal digits of the figures at each of count positions of a table
// (a '-' ahead of negative ones), formatted again only where the figure
// changed: the history files are written at every pass with nearly every
// figure as before. One user at a time.
class FigureDigits {
 public:
  explicit FigureDigits(size_t count);
  ~FigureDigits();
  FigureDigits(const FigureDigits&) = delete;
  FigureDigits& operator=(const FigureDigits&) = delete;

  // The digits of value, kept at index (below count) for the next call.
  std::string_view Of(size_t index, int64_t value);

 private:
  struct Entry;
  Entry* entries_;
};

// Appends "number-digits" (the digits grouped by threes with commas) and
// CR LF, as AppendNumberedLine does with the value they spell.
void AppendNumberedLineOfDigits(std::string* out, int64_t number, std::string_view digits);

// Appends "number=digits" and CR LF.
void AppendCountedLine(std::string* out, int64_t number, std::string_view digits);

// Returns the daily averages' state that lies outside DailyAvg and BaseDay
// to its process-start value.
void ResetDailyAverageState();

}  // namespace history_files
}  // namespace kelvra
