/*
 * Builds the fixed prefix of a temporary file's name and checks whether text could be one of the
 * suffixes the writer appends.
 */
#include "os/temp_file_names.h"

namespace kelvra {
namespace {

constexpr size_t kMaxNameLength = 255;  // one path component on Linux
constexpr char kTempMarker[] = ".tmp-";

}  // namespace

std::string TempNamePrefix(const std::string& base) {
  // The tail is the marker without its zero byte plus the suffix: 5 + 6 = 11. A base longer than
  // 244 bytes is therefore cut to 244.
  const size_t tail = sizeof kTempMarker - 1 + kTempSuffixLength;
  const std::string head =
      base.size() + tail > kMaxNameLength ? base.substr(0, kMaxNameLength - tail) : base;
  return head + kTempMarker;
}

bool IsTempSuffix(std::string_view text) {
  if (text.size() != kTempSuffixLength) return false;
  for (const char c : text)
    if (std::string_view(kTempSuffixAlphabet).find(c) == std::string_view::npos) return false;
  return true;
}

}  // namespace kelvra
