#pragma once
// The small state files of "Key:value" lines that the service writes and
// reads back (alert state, page summary): the walk over their lines.

#include <cstddef>
#include <string_view>

namespace kelvra {

// Calls take(key, value) for each line of text in order, its line end (CR LF
// or LF) cut off and the line split at its first colon. False, without going
// on, for a text cut short (empty, or its last line without a line end), a
// line without a colon, and when take answers false.
template <typename Take>
bool ForEachKeyValueLine(std::string_view text, Take take) {
  if (text.empty() || text.back() != '\n') return false;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);  // there is one: the text ends with it
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) return false;
    if (!take(line.substr(0, colon), line.substr(colon + 1))) return false;
  }
  return true;
}

}  // namespace kelvra
