#pragma once
// The names of the temporary files that a whole-file replace writes before
// its rename: "<base>.tmp-XXXXXX", six letters a-z or digits, the base cut
// so that the whole fits one 255-byte name. The writer makes them; the
// start-up clean-up recognises those a kill left behind.

#include <cstddef>
#include <string>
#include <string_view>

namespace kelvra {

constexpr size_t kTempSuffixLength = 6;
// The characters a suffix is made of.
constexpr char kTempSuffixAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";

// The part of every temporary name for base before its suffix: the base,
// cut where needed, and ".tmp-".
std::string TempNamePrefix(const std::string& base);

// True when text could be a suffix the writer made.
bool IsTempSuffix(std::string_view text);

}  // namespace kelvra
