// Tests of the PNG encoder: the checksums against their published check values, zlib streams
// that inflate back to their input, and images that read back pixel for pixel.
#include "pixel/png.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "png_reader.h"

namespace {

std::vector<std::uint8_t> bytes(std::string_view s) {
    return {s.begin(), s.end()};
}

// ---------------------------------------------------------------- checksums

TEST(Png, ChecksumsMatchTheirCheckValues) {
    struct Case {
        std::string_view input;
        std::uint32_t crc;
        std::uint32_t adler;
    };
    for (const Case& c : {
             Case{"", 0x00000000, 0x00000001},
             Case{"123456789", 0xCBF43926, 0x091E01DE},
             Case{"Wikipedia", 0xADAAC02E, 0x11E60398},
         }) {
        EXPECT_EQ(pixel::crc32(bytes(c.input)), c.crc) << c.input;
        EXPECT_EQ(pixel::adler32(bytes(c.input)), c.adler) << c.input;
    }
}

// Adler-32's sums wrap at 65521: a long run of 0xFF bytes takes both past it many times.
TEST(Png, AdlerWrapsItsSums) {
    const std::vector<std::uint8_t> ff(100000, 0xFF);
    std::uint64_t a = 1, b = 0;
    for (std::uint8_t x : ff) {
        a = (a + x) % 65521;
        b = (b + a) % 65521;
    }
    EXPECT_EQ(pixel::adler32(ff), static_cast<std::uint32_t>(b << 16 | a));
}

// ---------------------------------------------------------------- zlib

std::vector<std::uint8_t> random_bytes(std::size_t n, unsigned seed, int alphabet) {
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> pick(0, alphabet - 1);
    std::vector<std::uint8_t> v(n);
    for (auto& x : v) x = static_cast<std::uint8_t>(pick(gen));
    return v;
}

std::vector<std::uint8_t> periodic(std::size_t n, std::size_t period, unsigned seed) {
    const auto unit = random_bytes(period, seed, 256);
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = unit[i % period];
    return v;
}

TEST(Png, ZlibStreamsInflateToTheirInput) {
    struct Case {
        std::string name;
        std::vector<std::uint8_t> input;
    };
    const std::vector<Case> cases = {
        {"empty", {}},
        {"one byte", {0x42}},
        {"two bytes", {0x00, 0xFF}},
        {"text", bytes("The quick brown fox jumps over the lazy dog; the lazy dog sleeps.")},
        {"every byte value",
         [] {
             std::vector<std::uint8_t> v;
             for (int i = 0; i < 256; ++i) v.push_back(static_cast<std::uint8_t>(i));
             return v;
         }()},
        {"a long run", std::vector<std::uint8_t>(100000, 7)},
        {"runs of 257 and 259",
         [] {
             std::vector<std::uint8_t> v(257, 1);
             v.push_back(2);
             v.insert(v.end(), 259, 1);
             return v;
         }()},
        {"noise", random_bytes(70000, 1, 256)},
        {"four symbols", random_bytes(50000, 2, 4)},
        {"period just inside the window", periodic(100000, 32768, 3)},
        {"period past the window", periodic(100000, 32769, 4)},
        {"period of a frame row", periodic(64000, 321, 5)},
    };
    for (const Case& c : cases) {
        const auto stream = pixel::zlib_compress(c.input);
        std::string error;
        const auto back = pixel_test::inflate_zlib(stream, error);
        ASSERT_TRUE(back.has_value()) << c.name << ": " << error;
        EXPECT_EQ(*back, c.input) << c.name;
    }
}

// Screens are mostly repeats: a frame's worth of them must shrink to a small file.
TEST(Png, RepetitiveDataCompresses) {
    EXPECT_LT(pixel::zlib_compress(std::vector<std::uint8_t>(128000, 0)).size(), 1000u);
    EXPECT_LT(pixel::zlib_compress(periodic(128000, 641, 6)).size(), 2000u);
    // Noise cannot shrink, and fixed codes cost at most 9 bits a byte.
    const auto noise = random_bytes(10000, 7, 256);
    EXPECT_LT(pixel::zlib_compress(noise).size(), noise.size() * 9 / 8 + 16);
}

// ---------------------------------------------------------------- images

TEST(Png, ImagesReadBackPixelForPixel) {
    struct Case {
        int width, height, colours;
    };
    for (const Case& c : {Case{1, 1, 1}, Case{3, 2, 2}, Case{7, 5, 16}, Case{320, 200, 16},
                          Case{640, 200, 16}, Case{16, 16, 256}}) {
        std::vector<pixel::Rgb> palette;
        for (int i = 0; i < c.colours; ++i) {
            palette.push_back({static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
                               static_cast<std::uint8_t>(i * 7)});
        }
        std::vector<std::uint8_t> pixels;
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) {
                pixels.push_back(static_cast<std::uint8_t>((x / 8 + y * 3 + x * y) % c.colours));
            }
        }
        const auto file = pixel::encode_png(c.width, c.height, pixels, palette);
        std::string error;
        const auto image = pixel_test::read_png(file, error);
        ASSERT_TRUE(image.has_value()) << c.width << "x" << c.height << ": " << error;
        EXPECT_EQ(image->width, c.width);
        EXPECT_EQ(image->height, c.height);
        EXPECT_EQ(image->palette, palette);
        EXPECT_EQ(image->pixels, pixels) << c.width << "x" << c.height;
    }
}

TEST(Png, RefusesArgumentsThatMakeNoImage) {
    const std::vector<pixel::Rgb> two(2);
    const std::vector<pixel::Rgb> too_many(257);
    const std::vector<std::uint8_t> six(6, 1);
    struct Case {
        std::string what;
        int width, height;
        std::vector<std::uint8_t> pixels;
        std::vector<pixel::Rgb> palette;
    };
    for (const Case& c : {
             Case{"no width", 0, 6, {}, two},
             Case{"negative height", 6, -1, six, two},
             Case{"too few pixels", 3, 3, six, two},
             Case{"too many pixels", 2, 2, six, two},
             Case{"no palette", 3, 2, six, {}},
             Case{"palette past 256", 3, 2, six, too_many},
             Case{"index past the palette", 3, 2, {0, 1, 2, 0, 1, 0}, two},
         }) {
        EXPECT_TRUE(pixel::encode_png(c.width, c.height, c.pixels, c.palette).empty()) << c.what;
    }
}

// The reader the golden frames rely on notices a damaged file wherever the damage is.
TEST(Png, TheReaderCatchesAnyDamagedByte) {
    const std::vector<std::uint8_t> pixels = {0, 1, 1, 0, 1, 0};
    const auto file = pixel::encode_png(3, 2, pixels, std::vector<pixel::Rgb>(2));
    ASSERT_FALSE(file.empty());
    for (std::size_t i = 0; i < file.size(); ++i) {
        auto damaged = file;
        damaged[i] ^= 0x10;
        std::string error;
        EXPECT_FALSE(pixel_test::read_png(damaged, error).has_value()) << "byte " << i;
    }
}

} // namespace
