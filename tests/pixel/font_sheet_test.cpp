// The whole 8x8 font as one picture, for people to look at: 16 x 16 glyphs, code 0 at the top
// left and 16 codes to a row, every pixel drawn as a 4 x 4 square, cells apart by a blue gutter.
// The test writes it to $MUDLEX_FONT_PNG if set, else into a temporary directory of its own that
// goes with it; docs/font.png is made with
//     MUDLEX_FONT_PNG=docs/font.png build/tests/pixel/pixel_test --gtest_filter='FontSheet.*'
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "dos/font8x8.h"
#include "files.h"
#include "pixel/png.h"
#include "png_reader.h"

namespace {

constexpr int kScale = 4;
constexpr int kGutter = kScale;
constexpr int kPitch = 8 * kScale + kGutter; // from one cell's left edge to the next one's
constexpr int kSide = 16 * kPitch + kGutter;

enum Colour : std::uint8_t { Paper, Ink, Gutter };
const std::vector<pixel::Rgb> kColours = {
    {0x00, 0x00, 0x00}, {0xFF, 0xFF, 0xFF}, {0x30, 0x30, 0x60}};

std::vector<std::uint8_t> sheet() {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(kSide * kSide), Gutter);
    const auto font = dos::font8x8_full();
    for (int code = 0; code < 256; ++code) {
        const int left = kGutter + code % 16 * kPitch;
        const int top = kGutter + code / 16 * kPitch;
        for (int y = 0; y < 8 * kScale; ++y) {
            const std::uint8_t bits = font[static_cast<std::size_t>(code * 8 + y / kScale)];
            for (int x = 0; x < 8 * kScale; ++x) {
                const bool ink = (bits >> (7 - x / kScale)) & 1;
                pixels[static_cast<std::size_t>((top + y) * kSide + left + x)] = ink ? Ink : Paper;
            }
        }
    }
    return pixels;
}

TEST(FontSheet, ShowsEveryGlyphInItsCell) {
    const auto file = pixel::encode_png(kSide, kSide, sheet(), kColours);
    ASSERT_FALSE(file.empty());
    const testing_support::TempDir scratch;
    const char* target = std::getenv("MUDLEX_FONT_PNG");
    const std::string path = target != nullptr ? target : (scratch.path / "font.png").string();
    ASSERT_TRUE(pixel_test::write_file(path, file)) << path;

    // What lands on disk reads back as the font: each glyph pixel one square in its cell.
    std::string error;
    const auto image = pixel_test::read_png(pixel_test::read_file(path), error);
    ASSERT_TRUE(image.has_value()) << error;
    ASSERT_EQ(image->width, kSide);
    ASSERT_EQ(image->height, kSide);
    const auto font = dos::font8x8_full();
    for (int code = 0; code < 256; ++code) {
        for (int row = 0; row < 8; ++row) {
            for (int col = 0; col < 8; ++col) {
                const bool ink = (font[static_cast<std::size_t>(code * 8 + row)] >> (7 - col)) & 1;
                // The square's far corner: a square drawn too small or shifted shows there.
                const int x = kGutter + code % 16 * kPitch + col * kScale + kScale - 1;
                const int y = kGutter + code / 16 * kPitch + row * kScale + kScale - 1;
                ASSERT_EQ(image->pixels[static_cast<std::size_t>(y * kSide + x)], ink ? Ink : Paper)
                    << "code " << code << " row " << row << " col " << col;
            }
        }
    }
    // The gutters hold no ink, between the cells and around them.
    for (int i = 0; i < kSide; ++i) {
        for (int g = 0; g <= 16; ++g) {
            const int line = g * kPitch; // first pixel of a gutter
            EXPECT_EQ(image->pixels[static_cast<std::size_t>(line * kSide + i)], Gutter);
            EXPECT_EQ(image->pixels[static_cast<std::size_t>(i * kSide + line)], Gutter);
        }
    }
}

} // namespace
