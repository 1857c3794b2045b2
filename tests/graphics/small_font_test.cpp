/*
 * Checks the small font's glyph table: each printable character from 33 to 126 has some ink and a
 * unique pair of width and row bytes, digits are three wide and inked only on rows 1 to 5, and
 * bytes outside printable ASCII all return the question mark's glyph.
 */
#include "graphics/small_font.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>

namespace kelvra {
namespace {

// Every printable character has ink of its own (space excepted), so no
// two characters can be mistaken for each other on the chart.
TEST(SmallFontTest, PrintableGlyphsAreInkedAndDistinct) {
  // Keyed on width plus row bytes, so insert fails only when both match, and its iterator then
  // names the earlier character.
  std::map<std::pair<int, std::string>, char> seen;
  for (int ch = 33; ch < 127; ++ch) {
    const Glyph& glyph = SmallFontGlyph(static_cast<unsigned char>(ch));
    const std::string rows(glyph.rows.begin(), glyph.rows.end());
    EXPECT_NE(rows, std::string(kSmallFontHeight, '\0')) << static_cast<char>(ch);
    const auto inserted = seen.insert({{glyph.width, rows}, static_cast<char>(ch)});
    EXPECT_TRUE(inserted.second) << static_cast<char>(ch) << " looks like "
                                 << inserted.first->second;
  }
}

TEST(SmallFontTest, DigitsAreThreeByFiveOnRowsOneToFive) {
  for (char ch = '0'; ch <= '9'; ++ch) {
    const Glyph& glyph = SmallFontGlyph(static_cast<unsigned char>(ch));
    EXPECT_EQ(glyph.width, 3) << ch;
    for (int row = 0; row < kSmallFontHeight; ++row)
      EXPECT_EQ(glyph.rows[row] != 0, row >= 1 && row <= 5) << ch << " row " << row;
  }
}

TEST(SmallFontTest, BytesOutsidePrintableAsciiShowAsQuestionMarks) {
  // Compared by address, so each unprintable byte must return the question mark's glyph itself.
  const Glyph* question = &SmallFontGlyph('?');
  for (const int ch : {0, 9, 31, 127, 128, 200, 255})
    EXPECT_EQ(&SmallFontGlyph(static_cast<unsigned char>(ch)), question) << ch;
  // Space has no ink, yet it must not fall back to the question mark.
  EXPECT_NE(&SmallFontGlyph(' '), question);
}

}  // namespace
}  // namespace kelvra
