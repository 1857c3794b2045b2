// The chart's own work (painting into the kept bitmap and expanding its
// rows from the palette to RGB, as the save does row by row) against the
// bare libjpeg encode of the picture. The painted chart scrolls: each
// iteration paints the next five-minute slot, as successive passes do.

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <vector>

#include "bench/history_seed.h"
#include "graphics/canvas.h"
#include "graphics/jpeg_encoder.h"
#include "publish/usage_chart.h"

namespace kelvra {
namespace {

constexpr int32_t kCurrentSlot = 150;
constexpr int64_t kMin = 30000000000;
constexpr int64_t kMax = 60000000000;
constexpr char kTitle[] = "Drive C: used space";

std::array<int64_t, 288> SampleRing() {
  std::array<int64_t, 288> ring{};
  for (int k = 0; k < 288; ++k)
    if (k % 50 != 7) ring[k] = SeedSlotFigure(k);  // a few missed slots
  return ring;
}

void BM_PaintChart(benchmark::State& state) {
  const std::array<int64_t, 288> ring = SampleRing();
  Bitmap bitmap;
  std::vector<uint8_t> row;
  int32_t slot = 0;
  for (auto _ : state) {
    PaintUsageChart(ring, slot, kMin, kMax, kMax - kMin, kTitle, bitmap);
    row.resize(static_cast<size_t>(bitmap.Width()) * 3);
    for (int y = 0; y < bitmap.Height(); ++y) {
      PaletteRowToRgb(bitmap.Row(y), bitmap.Width(), row.data());
      benchmark::DoNotOptimize(row.data());
    }
    slot = (slot + 1) % 288;
  }
}
BENCHMARK(BM_PaintChart);

void BM_BareEncode(benchmark::State& state) {
  const std::array<int64_t, 288> ring = SampleRing();
  Bitmap bitmap;
  PaintUsageChart(ring, kCurrentSlot, kMin, kMax, kMax - kMin, kTitle, bitmap);
  std::vector<uint8_t> rgb(static_cast<size_t>(bitmap.Width()) * bitmap.Height() * 3);
  for (int y = 0; y < bitmap.Height(); ++y)
    PaletteRowToRgb(bitmap.Row(y), bitmap.Width(),
                    &rgb[static_cast<size_t>(y) * bitmap.Width() * 3]);
  JpegBuffer jpeg;
  for (auto _ : state) {
    CompressRgbToJpeg(rgb.data(), bitmap.Width(), bitmap.Height(), &jpeg);
    benchmark::DoNotOptimize(jpeg.data());
  }
}
BENCHMARK(BM_BareEncode);

}  // namespace
}  // namespace kelvra
