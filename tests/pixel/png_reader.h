// A PNG reader for the tests, written apart from the encoder: it checks the signature, every
// chunk's CRC, the zlib header and Adler-32, and inflates deflate streams of every block type.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "pixel/palette.h"

namespace pixel_test {

struct Image {
    int width = 0;
    int height = 0;
    std::vector<pixel::Rgb> palette;
    std::vector<std::uint8_t> pixels; // palette indices, row-major
};

// The bytes a zlib stream holds, or nothing with the reason in `error`.
std::optional<std::vector<std::uint8_t>> inflate_zlib(std::span<const std::uint8_t> stream,
                                                      std::string& error);

// An 8-bit indexed PNG (the only kind the encoder writes), or nothing with the reason in `error`.
std::optional<Image> read_png(std::span<const std::uint8_t> file, std::string& error);

std::vector<std::uint8_t> read_file(const std::string& path);
bool write_file(const std::string& path, std::span<const std::uint8_t> bytes);

} // namespace pixel_test
