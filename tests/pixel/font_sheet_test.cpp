// The fonts as pictures, for people to look at: 16 x 16 glyphs, code 0 at the top left and 16
// codes to a row, every pixel drawn as a 4 x 4 square, cells apart by a blue gutter. The test
// writes doc/images/font.png (8x8) and doc/images/font16.png (8x16) into $MUDLEX_FONT_SHEETS if
// set, else into a temporary directory of its own that goes with it:
//     MUDLEX_FONT_SHEETS=doc/images build/tests/pixel/pixel_test --gtest_filter='FontSheet*'
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "dos/font8x16.h"
#include "dos/font8x8.h"
#include "files.h"
#include "pixel/png.h"
#include "png_reader.h"

namespace {

constexpr int kScale = 4;
constexpr int kGutter = kScale;

enum Colour : std::uint8_t { Paper, Ink, Gutter };
const std::vector<pixel::Rgb> kColours = {
    {0x00, 0x00, 0x00}, {0xFF, 0xFF, 0xFF}, {0x30, 0x30, 0x60}};

struct Sheet {
    std::string file;                     // its name in doc/images/
    int rows;                             // pixel rows of a glyph
    std::span<const std::uint8_t> glyphs; // `rows` bytes a glyph, 256 glyphs

    int pitch_x() const { return 8 * kScale + kGutter; } // one cell's left edge to the next
    int pitch_y() const { return rows * kScale + kGutter; }
    int width() const { return 16 * pitch_x() + kGutter; }
    int height() const { return 16 * pitch_y() + kGutter; }
    bool ink(int code, int row, int col) const {
        return (glyphs[static_cast<std::size_t>(code * rows + row)] >> (7 - col)) & 1;
    }
};

void PrintTo(const Sheet& s, std::ostream* os) {
    *os << s.file;
}

std::vector<std::uint8_t> draw(const Sheet& s) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(s.width() * s.height()), Gutter);
    for (int code = 0; code < 256; ++code) {
        const int left = kGutter + code % 16 * s.pitch_x();
        const int top = kGutter + code / 16 * s.pitch_y();
        for (int y = 0; y < s.rows * kScale; ++y) {
            for (int x = 0; x < 8 * kScale; ++x) {
                pixels[static_cast<std::size_t>((top + y) * s.width() + left + x)] =
                    s.ink(code, y / kScale, x / kScale) ? Ink : Paper;
            }
        }
    }
    return pixels;
}

class FontSheet : public ::testing::TestWithParam<Sheet> {};

TEST_P(FontSheet, ShowsEveryGlyphInItsCell) {
    const Sheet& s = GetParam();
    const auto file = pixel::encode_png(s.width(), s.height(), draw(s), kColours);
    ASSERT_FALSE(file.empty());
    const testing_support::TempDir scratch;
    const char* target = std::getenv("MUDLEX_FONT_SHEETS");
    const std::string path =
        ((target != nullptr ? std::filesystem::path(target) : scratch.path) / s.file).string();
    ASSERT_TRUE(pixel_test::write_file(path, file)) << path;

    // What lands on disk reads back as the font: each glyph pixel one square in its cell.
    std::string error;
    const auto image = pixel_test::read_png(pixel_test::read_file(path), error);
    ASSERT_TRUE(image.has_value()) << error;
    ASSERT_EQ(image->width, s.width());
    ASSERT_EQ(image->height, s.height());
    for (int code = 0; code < 256; ++code) {
        for (int row = 0; row < s.rows; ++row) {
            for (int col = 0; col < 8; ++col) {
                // The square's far corner: a square drawn too small or shifted shows there.
                const int x = kGutter + code % 16 * s.pitch_x() + col * kScale + kScale - 1;
                const int y = kGutter + code / 16 * s.pitch_y() + row * kScale + kScale - 1;
                ASSERT_EQ(image->pixels[static_cast<std::size_t>(y * s.width() + x)],
                          s.ink(code, row, col) ? Ink : Paper)
                    << "code " << code << " row " << row << " col " << col;
            }
        }
    }
    // The gutters hold no ink, between the cells and around them.
    for (int g = 0; g <= 16; ++g) {
        for (int i = 0; i < s.height(); ++i) {
            EXPECT_EQ(image->pixels[static_cast<std::size_t>(i * s.width() + g * s.pitch_x())],
                      Gutter);
        }
        for (int i = 0; i < s.width(); ++i) {
            EXPECT_EQ(image->pixels[static_cast<std::size_t>(g * s.pitch_y() * s.width() + i)],
                      Gutter);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Fonts, FontSheet,
                         ::testing::Values(Sheet{"font.png", 8, dos::font8x8_full()},
                                           Sheet{"font16.png", 16, dos::font8x16()}),
                         [](const auto& param_info) {
                             return param_info.param.rows == 8 ? "Font8x8" : "Font8x16";
                         });

} // namespace
