#include "text/size_text.h"

namespace kelvra {
namespace {

// Tenths of a unit of 2^shift bytes, rounded to the nearest, a half up;
// magnitude is the count without its sign.
uint64_t RoundedTenths(uint64_t magnitude, int shift) {
  const unsigned __int128 scaled = static_cast<unsigned __int128>(magnitude) * 10;
  const unsigned __int128 unit = static_cast<unsigned __int128>(1) << shift;
  return static_cast<uint64_t>((scaled + unit / 2) / unit);
}

std::string TenthsText(bool negative, uint64_t tenths, const char* unit) {
  std::string text = negative && tenths > 0 ? "-" : "";
  text += std::to_string(tenths / 10);
  text += '.';
  text += static_cast<char>('0' + tenths % 10);
  text += ' ';
  text += unit;
  return text;
}

uint64_t Magnitude(int64_t bytes) {
  return bytes < 0 ? 0 - static_cast<uint64_t>(bytes) : static_cast<uint64_t>(bytes);
}

}  // namespace

std::string UnitSizeText(int64_t bytes, int shift, const char* unit) {
  return TenthsText(bytes < 0, RoundedTenths(Magnitude(bytes), shift), unit);
}

std::string BinarySizeText(int64_t bytes) {
  if (bytes < 0) return "-";
  static const struct {
    int shift;
    const char* unit;
  } kUnits[] = {{20, "MiB"}, {30, "GiB"}, {40, "TiB"}};
  const uint64_t magnitude = Magnitude(bytes);
  size_t index = 0;
  // The unit the count reaches, then the next one when rounding reaches it.
  while (index + 1 < sizeof kUnits / sizeof kUnits[0] &&
         magnitude >= uint64_t{1} << kUnits[index + 1].shift)
    ++index;
  uint64_t tenths = RoundedTenths(magnitude, kUnits[index].shift);
  if (tenths >= 10240 && index + 1 < sizeof kUnits / sizeof kUnits[0]) {
    ++index;
    tenths = RoundedTenths(magnitude, kUnits[index].shift);
  }
  return TenthsText(false, tenths, kUnits[index].unit);
}

}  // namespace kelvra
