#include "graphics/jpeg_encoder.h"

#include <gtest/gtest.h>
#include <jpeglib.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/errors.h"
#include "graphics/canvas.h"
#include "publish/usage_chart.h"
#include "tests/fixtures/jpeg_decoding.h"
#include "tests/fixtures/test_support.h"

namespace kelvra {
namespace {

using testing_support::Decoded;

Decoded Decode(const std::string& bytes) { return testing_support::DecodeJpeg(bytes); }

// The centre of the first 9 x 9 square of the bitmap painted all in colour.
bool FindPlainSquare(const Bitmap& bitmap, Color color, int* cx, int* cy) {
  for (int y = 4; y + 4 < bitmap.Height(); ++y) {
    for (int x = 4; x + 4 < bitmap.Width(); ++x) {
      bool plain = true;
      for (int dy = -4; dy <= 4 && plain; ++dy)
        for (int dx = -4; dx <= 4 && plain; ++dx)
          plain = bitmap.PixelColor(x + dx, y + dy) == color;
      if (plain) {
        *cx = x;
        *cy = y;
        return true;
      }
    }
  }
  return false;
}

using JpegEncoderTest = testing_support::KelvraTest;

// The RGB bytes of every pixel of a bitmap, row by row.
std::vector<uint8_t> RgbOf(const Bitmap& bitmap) {
  std::vector<uint8_t> rgb;
  for (int y = 0; y < bitmap.Height(); ++y) {
    for (int x = 0; x < bitmap.Width(); ++x) {
      const Color c = bitmap.PixelColor(x, y);
      rgb.insert(rgb.end(), {static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8),
                             static_cast<uint8_t>(c)});
    }
  }
  return rgb;
}

TEST_F(JpegEncoderTest, PaletteRowsExpandToRgb) {
  Bitmap bitmap(5, 1);
  Canvas canvas(bitmap);
  const Color colors[] = {kBlack, kYellow, kSilver, kGreen, kRed};
  for (int x = 0; x < 5; ++x) {
    canvas.SetPen(colors[x], PenStyle::kSolid);
    canvas.MoveTo(x, 0);
    canvas.LineTo(x + 1, 0);
  }
  std::vector<uint8_t> rgb(15);
  PaletteRowToRgb(bitmap.Row(0), 5, rgb.data());
  const std::vector<uint8_t> expected = {0x00, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0xC0, 0xC0,
                                         0xC0, 0x00, 0x80, 0x00, 0xFF, 0x00, 0x00};
  EXPECT_EQ(rgb, expected);

  // Plain stretches and mixed ones, of lengths that do not divide evenly;
  // each row is expanded into a buffer with a guard byte behind it, which
  // must stay untouched.
  Bitmap picture(37, 5);
  Canvas painter(picture);
  painter.SetBrush(kYellow, BrushStyle::kSolid);
  painter.FloodFill(0, 0, kBlack);
  for (int x = 3; x < 37; x += 11) {
    painter.SetPen(colors[x % 5], PenStyle::kSolid);
    painter.MoveTo(x, 0);
    painter.LineTo(x, 5);
    painter.MoveTo(x + 1, 2);
    painter.LineTo(x + 3, 2);
  }
  std::vector<uint8_t> rows;
  for (int y = 0; y < 5; ++y) {
    std::vector<uint8_t> row(37 * 3 + 1, 0xA5);
    PaletteRowToRgb(picture.Row(y), 37, row.data());
    EXPECT_EQ(row.back(), 0xA5) << "row " << y;
    rows.insert(rows.end(), row.begin(), row.end() - 1);
  }
  EXPECT_EQ(rows, RgbOf(picture));
}

// Expanding the palette row by row inside the compression gives the very
// bytes that compressing the whole RGB picture gives.
TEST_F(JpegEncoderTest, SavedChartEqualsTheEncodedRgbPicture) {
  std::array<int64_t, 288> ring;
  for (int k = 0; k < 288; ++k) ring[k] = 1000 + (k * 37) % 1000;
  Bitmap painted;
  PaintUsageChart(ring, 150, 1000, 2000, 1000, "Title", painted);
  const std::vector<uint8_t> rgb = RgbOf(painted);
  JpegBuffer expected;
  CompressRgbToJpeg(rgb.data(), painted.Width(), painted.Height(), &expected);

  JpegEncoder encoder;
  encoder.Assign(painted);
  encoder.SaveToFile(ProgramPath("chart.jpg"));
  const std::string saved = ReadProgramFile("chart.jpg");
  ASSERT_EQ(saved.size(), expected.size());
  EXPECT_EQ(saved, std::string(reinterpret_cast<const char*>(expected.data()), expected.size()));

  // Every palette entry, in blocks of one colour and in mixed runs, on
  // pictures whose sides are and are not whole blocks, is compressed as its
  // RGB colour would be (edges repeated as libjpeg repeats them).
  // Then pictures whose rows mostly repeat the row above, with runs of
  // eight that change at uneven rows, some of them across the sixteen-row
  // bands libjpeg takes at a time.
  const struct { int width, height; } kSizes[] = {{256, 32}, {253, 37}, {37, 5}, {17, 18}, {1, 1}};
  for (const bool repeating : {false, true})
    for (const auto& size : kSizes) {
      Bitmap every(size.width, size.height);
      for (int y = 0; y < size.height; ++y)
        for (int x = 0; x < size.width; ++x)
          every.Row(y)[x] = static_cast<uint8_t>(
              repeating ? (x / 8 % 3 == 1 ? x / 8 + y / (5 + x / 8 % 7) : 40 + x / 24)
                        : (y % 4 < 2 ? (x / 8 + 32 * (y / 4)) : (x * 7 + y)));
      const std::vector<uint8_t> every_rgb = RgbOf(every);
      JpegBuffer every_expected;
      CompressRgbToJpeg(every_rgb.data(), every.Width(), every.Height(), &every_expected);
      encoder.Assign(every);
      encoder.SaveToFile(ProgramPath("every.jpg"));
      EXPECT_EQ(
          ReadProgramFile("every.jpg"),
          std::string(reinterpret_cast<const char*>(every_expected.data()), every_expected.size()))
          << size.width << " x " << size.height << (repeating ? ", repeating rows" : "");
    }

  // The chart step's kept bitmap is painted anew at every call.
  DrawUsageChart(ring, 150, 1000, 2000, 1000, "Title", ProgramPath("drawn.jpg"), encoder,
                 event_log());
  EXPECT_EQ(ReadProgramFile("drawn.jpg"), saved);
  std::array<int64_t, 288> other = ring;
  other[100] = 2000;
  DrawUsageChart(other, 150, 1000, 2000, 1000, "Title", ProgramPath("drawn.jpg"), encoder,
                 event_log());
  EXPECT_NE(ReadProgramFile("drawn.jpg"), saved);
  DrawUsageChart(ring, 150, 1000, 2000, 1000, "Title", ProgramPath("drawn.jpg"), encoder,
                 event_log());
  EXPECT_EQ(ReadProgramFile("drawn.jpg"), saved);
}

// The saved chart is a baseline colour JPEG of the picture: large plain
// areas keep their colours within the losses of compression.
TEST_F(JpegEncoderTest, SavedChartDecodesToThePicture) {
  std::array<int64_t, 288> ring;
  ring.fill(1500);
  const std::string file = ProgramPath("chart.jpg");
  WriteProgramFile("chart.jpg", "an older chart");
  JpegEncoder encoder;
  DrawUsageChart(ring, 150, 1000, 2000, 1000, "Title", file, encoder, event_log());

  const Decoded decoded = Decode(ReadProgramFile("chart.jpg"));
  ASSERT_TRUE(decoded.ok);
  EXPECT_EQ(decoded.width, 500);
  EXPECT_EQ(decoded.height, 135);
  EXPECT_EQ(decoded.components, 3);
  EXPECT_FALSE(decoded.progressive);

  Bitmap painted;
  PaintUsageChart(ring, 150, 1000, 2000, 1000, "Title", painted);
  for (const Color color : {kYellow, kSilver, kGreen}) {
    int x = 0;
    int y = 0;
    ASSERT_TRUE(FindPlainSquare(painted, color, &x, &y)) << std::hex << color;
    const uint8_t* rgb = &decoded.rgb[(static_cast<size_t>(y) * 500 + x) * 3];
    const int expected[3] = {static_cast<int>(color >> 16), static_cast<int>((color >> 8) & 0xFF),
                             static_cast<int>(color & 0xFF)};
    for (int channel = 0; channel < 3; ++channel)
      EXPECT_NEAR(rgb[channel], expected[channel], 12)
          << std::hex << color << std::dec << " at " << x << "," << y << " channel " << channel;
  }
  // The file was replaced whole: no temporary file stays beside it.
  int entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
    (void)entry;
    ++entries;
  }
  EXPECT_EQ(entries, 1);
}

TEST_F(JpegEncoderTest, FailuresRaiseInOutError) {
  Bitmap chart;
  PaintUsageChart({}, 0, -1, 0, 1, "", chart);
  struct Case {
    const char* what;
    bool assign;
    std::string file;
  };
  const Case cases[] = {
      {"nothing assigned", false, ProgramPath("chart.jpg")},
      {"missing directory", true, ProgramPath("missing/chart.jpg")},
      {"empty name", true, ""},
  };
  for (const Case& c : cases) {
    JpegEncoder encoder;
    if (c.assign) encoder.Assign(chart);
    EXPECT_THROW(encoder.SaveToFile(c.file), EInOutError) << c.what;
    EXPECT_FALSE(ProgramFileExists("chart.jpg")) << c.what;
  }
  // An encoder that failed inside libjpeg works for the next picture.
  JpegEncoder encoder;
  EXPECT_THROW(encoder.SaveToFile(ProgramPath("chart.jpg")), EInOutError);
  encoder.Assign(chart);
  encoder.SaveToFile(ProgramPath("chart.jpg"));
  EXPECT_TRUE(Decode(ReadProgramFile("chart.jpg")).ok);
}

TEST_F(JpegEncoderTest, DrawUsageChartSwallowsAFailedSave) {
  JpegEncoder encoder;
  EXPECT_NO_THROW(
      DrawUsageChart({}, 0, -1, 0, 1, "", ProgramPath("missing/chart.jpg"), encoder, event_log()));
  EXPECT_FALSE(std::filesystem::exists(ProgramPath("missing")));
}

}  // namespace
}  // namespace kelvra
