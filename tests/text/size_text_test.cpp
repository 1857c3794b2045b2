#include "text/size_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace kelvra {
namespace {

constexpr int64_t kMiB = int64_t{1} << 20;
constexpr int64_t kGiB = int64_t{1} << 30;
constexpr int64_t kTiB = int64_t{1} << 40;

TEST(SizeText, BinarySizesReadAsDfUsersReadThem) {
  const struct {
    int64_t bytes;
    const char* text;
  } cases[] = {
      {-1, "-"},
      {0, "0.0 MiB"},
      {1023, "0.0 MiB"},
      {52428, "0.0 MiB"},  // a half tenth of a MiB is 52,428.8 bytes
      {52429, "0.1 MiB"},
      {kMiB - 1, "1.0 MiB"},
      {kMiB, "1.0 MiB"},
      {812 * kMiB, "812.0 MiB"},
      {kGiB - kMiB, "1023.0 MiB"},
      {kGiB - 1, "1.0 GiB"},  // 1024.0 MiB reads as the next unit
      {kGiB, "1.0 GiB"},
      {45210887168, "42.1 GiB"},
      {45 * kGiB + kGiB / 5, "45.2 GiB"},
      {kTiB - 1, "1.0 TiB"},
      {kTiB, "1.0 TiB"},
      {kTiB + kTiB / 2, "1.5 TiB"},
      {std::numeric_limits<int64_t>::max(), "8388608.0 TiB"},
  };
  for (const auto& c : cases) EXPECT_EQ(BinarySizeText(c.bytes), c.text) << c.bytes;
}

TEST(SizeText, FixedUnitRoundsToTheNearestTenthOnBothSides) {
  const struct {
    int64_t bytes;
    const char* text;
  } cases[] = {
      {0, "0.0 GiB"},
      {53687091, "0.0 GiB"},  // a half tenth of a GiB is 53,687,091.2 bytes
      {53687092, "0.1 GiB"},
      {-53687091, "0.0 GiB"},  // no minus before a zero
      {-53687092, "-0.1 GiB"},
      {100 * kGiB, "100.0 GiB"},
      {std::numeric_limits<int64_t>::min(), "-8589934592.0 GiB"},
  };
  for (const auto& c : cases) EXPECT_EQ(UnitSizeText(c.bytes, 30, "GiB"), c.text) << c.bytes;
}

}  // namespace
}  // namespace kelvra
