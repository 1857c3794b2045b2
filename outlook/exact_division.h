#pragma once
// Exact integer arithmetic for the least-squares forecasts, whose sums and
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

// A least-squares line through points (x, y), kept as exact sums. With at
// most a few hundred points, offsets x below 2^9 in size and values y below
// 2^63, every sum and product stays below 2^110, so 128-bit integers hold
// each step exactly. The line's slope is SlopeNumerator() / Denominator()
// and its value at x = 0 is AtZeroNumerator() / Denominator(); the
// denominator is above 0 once two distinct offsets were added.
struct ExactLineFit {
  Int128 n = 0, sum_x = 0, sum_xx = 0, sum_y = 0, sum_xy = 0;

  void Add(int64_t x, int64_t y) {
    ++n;
    sum_x += x;
    sum_xx += Int128{x} * x;
    sum_y += y;
    sum_xy += Int128{y} * x;
  }
  Int128 Denominator() const { return n * sum_xx - sum_x * sum_x; }
  Int128 SlopeNumerator() const { return n * sum_xy - sum_x * sum_y; }
  Int128 AtZeroNumerator() const { return sum_y * sum_xx - sum_x * sum_xy; }
};

}  // namespace kelvra
