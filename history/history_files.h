#pragma once
// Pieces shared by the two history files (the day ring and the daily
// averages): reading and writing them whole, and splitting their lines.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "history/history_store.h"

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

// One line of the daily-average file. Its text is bytes [offset, offset +
// length) of the text it was read from; a length of 0 stands for the
// store's own form of day and value (a table entry that the window left).
struct AverageLine {
  int32_t day = 0;
  uint32_t offset = 0;
  uint32_t length = 0;
  int64_t value = 0;
};

// The lines outside the window, in ascending day order (lines of one day in
// file order), and the text they point into.
struct CarriedLines {
  std::string source;
  std::vector<AverageLine> lines;
};

// What tells one text from another without keeping it: its length and a
// hash of its bytes. A drive keeps this of what it last wrote rather than
// a copy, so that many drives cost little memory.
struct TextMark {
  size_t size = 0;
  size_t hash = 0;
  static TextMark Of(std::string_view text);
  bool operator==(const TextMark& other) const { return size == other.size && hash == other.hash; }
};

// What the last successful SaveDayRing wrote, and the ring it wrote it
// from. When the file still holds those bytes and the ring is unchanged,
// reading the file again would give the ring it already holds, so the
// parse is skipped.
struct SavedRing {
  std::string file_name;
  TextMark contents;
  std::array<int64_t, kDaySlotCount> slots{};
  bool valid = false;
};

// What the last successful SaveDailyAverages wrote, and what reading those
// bytes gives: when the file still holds them, a load takes this result
// instead of parsing the text again.
struct SavedAverages {
  std::string file_name;
  TextMark contents;
  int32_t base_day = 0;
  std::array<int64_t, kDailyAvgCount> table{};
  std::vector<AverageLine> carried;
  bool valid = false;
};

}  // namespace history_files

struct UsageHistory::FileMemory {
  history_files::SavedRing ring;
  // The ring's figures as digits; the ring file and the scratch file both
  // spell them, and each pass changes one.
  history_files::FigureDigits slot_digits{kDaySlotCount};
  history_files::CarriedLines carried;
  history_files::SavedAverages averages;
  // The window's figures as digits; a pass changes today's.
  history_files::FigureDigits window_digits{kDailyAvgCount};
};
}  // namespace kelvra
