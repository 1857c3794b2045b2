#pragma once
// Byte counts as people read them on a page or in a status line: binary
// units with one decimal ("45.2 GiB", "812.0 MiB").

#include <cstdint>
#include <string>

namespace kelvra {

// bytes in units of 2^shift bytes with one decimal, rounded to the nearest
// tenth (a half away from zero), then a blank and unit: "45.2 GiB".
// Exact for every 64-bit count; the decimal point is always a full stop.
std::string UnitSizeText(int64_t bytes, int shift, const char* unit);

// bytes in MiB below 1 GiB, in GiB below 1 TiB, in TiB from there on, as
// UnitSizeText writes them. A count that rounds to 1024.0 of a unit is
// shown as 1.0 of the next ("1.0 GiB" for one byte less than 1 GiB), as df
// -h shows it. "-" for a negative count (no figure).
std::string BinarySizeText(int64_t bytes);

}  // namespace kelvra
