// A small PNG encoder for indexed 8-bit images: the chunks, their CRC-32, and a zlib stream
// compressed with LZ77 and deflate's fixed Huffman codes. Pure: it returns the file's bytes.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "pixel/palette.h"

namespace pixel {

// The CRC-32 of PNG chunks and zlib (polynomial 0xEDB88320, reflected, inverted).
std::uint32_t crc32(std::span<const std::uint8_t> bytes);

// The Adler-32 checksum that ends a zlib stream.
std::uint32_t adler32(std::span<const std::uint8_t> bytes);

// A zlib stream (RFC 1950) holding `bytes`, deflated (RFC 1951) in one block of fixed Huffman
// codes, with matches found by a hash chain over the last 32 KiB.
std::vector<std::uint8_t> zlib_compress(std::span<const std::uint8_t> bytes);

// The PNG file of a `width` x `height` image of palette indices, row-major, with `palette`
// (1 to 256 colours). Empty when the arguments cannot make an image: a size below 1, a pixel
// count other than width x height, a palette out of range, or an index past the palette's end.
std::vector<std::uint8_t> encode_png(int width, int height, std::span<const std::uint8_t> pixels,
                                     std::span<const Rgb> palette);

} // namespace pixel
