#pragma once
// Exact integer division for the least-squares forecasts, whose sums and
// products need more than 64 bits.

#include <cstdint>
#include <limits>

namespace kelvra {

using Int128 = __int128;

// a / b (b above 0) rounded toward minus infinity.
inline Int128 FloorDiv(Int128 a, Int128 b) {
  Int128 q = a / b;
  if (a % b != 0 && a < 0) --q;
  return q;
}

// a / b (b above 0) to the nearest whole number, an exact half to the even one.
inline Int128 RoundDivHalfEven(Int128 a, Int128 b) {
  const Int128 q = FloorDiv(a, b);
  const Int128 twice_rest = 2 * (a - q * b);  // 0 <= rest < b
  if (twice_rest > b || (twice_rest == b && q % 2 != 0)) return q + 1;
  return q;
}

inline int64_t ClampToInt64(Int128 value) {
  if (value > std::numeric_limits<int64_t>::max()) return std::numeric_limits<int64_t>::max();
  if (value < std::numeric_limits<int64_t>::min()) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(value);
}

}  // namespace kelvra
