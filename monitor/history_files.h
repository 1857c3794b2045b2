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
// EInOutError when it exists but cannot be read, and when it holds more than
// max_bytes: such a file is no history the store wrote, and reading it whole
// could cost any amount of memory.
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

// Returns the daily averages' state that lies outside DailyAvg and BaseDay
// to its process-start value.
void ResetDailyAverageState();

}  // namespace history_files
}  // namespace kelvra
