// The PNG encoder: CRC-32 and Adler-32, the image data deflated by zlib, and the four chunks of
// an indexed image (IHDR, PLTE, IDAT, IEND).
#include "pixel/png.h"

#include <algorithm>
#include <array>
#include <string_view>

#include <zlib.h>

namespace pixel {

namespace {

// ---------------------------------------------------------------- checksums

constexpr std::array<std::uint32_t, 256> kCrcTable = [] {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}();

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>((v >> shift) & 0xFF));
    }
}

void chunk(std::vector<std::uint8_t>& out, std::string_view type,
           std::span<const std::uint8_t> data) {
    put32(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t start = out.size();
    out.insert(out.end(), type.begin(), type.end());
    out.insert(out.end(), data.begin(), data.end());
    put32(out, crc32(std::span(out).subspan(start)));
}

} // namespace

std::uint32_t crc32(std::span<const std::uint8_t> bytes) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::uint8_t b : bytes) c = kCrcTable[(c ^ b) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

std::uint32_t adler32(std::span<const std::uint8_t> bytes) {
    constexpr std::uint32_t kMod = 65521;
    std::uint32_t a = 1, b = 0;
    for (std::uint8_t x : bytes) {
        a = (a + x) % kMod;
        b = (b + a) % kMod;
    }
    return b << 16 | a;
}

std::vector<std::uint8_t> zlib_compress(std::span<const std::uint8_t> bytes) {
    uLongf size = compressBound(static_cast<uLong>(bytes.size()));
    std::vector<std::uint8_t> out(size);
    if (compress2(out.data(), &size, bytes.data(), static_cast<uLong>(bytes.size()),
                  Z_DEFAULT_COMPRESSION) != Z_OK)
        return {};
    out.resize(size);
    return out;
}

std::vector<std::uint8_t> encode_png(int width, int height, std::span<const std::uint8_t> pixels,
                                     std::span<const Rgb> palette) {
    if (width < 1 || height < 1 || palette.empty() || palette.size() > 256) return {};
    const auto w = static_cast<std::size_t>(width);
    const auto h = static_cast<std::size_t>(height);
    if (pixels.size() / w != h || pixels.size() % w != 0) return {};
    if (std::any_of(pixels.begin(), pixels.end(),
                    [&](std::uint8_t p) { return p >= palette.size(); })) {
        return {};
    }

    std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

    std::vector<std::uint8_t> header;
    put32(header, static_cast<std::uint32_t>(width));
    put32(header, static_cast<std::uint32_t>(height));
    header.insert(header.end(),
                  {8, 3, 0, 0, 0}); // 8 bits, indexed, deflate, no filter, no interlace
    chunk(out, "IHDR", header);

    std::vector<std::uint8_t> colours;
    for (const Rgb& c : palette) colours.insert(colours.end(), {c.r, c.g, c.b});
    chunk(out, "PLTE", colours);

    // Every row behind filter type 0: indexed pixels gain nothing from prediction.
    std::vector<std::uint8_t> raw;
    raw.reserve(h * (w + 1));
    for (std::size_t y = 0; y < h; ++y) {
        raw.push_back(0);
        const auto row = pixels.subspan(y * w, w);
        raw.insert(raw.end(), row.begin(), row.end());
    }
    chunk(out, "IDAT", zlib_compress(raw));
    chunk(out, "IEND", {});
    return out;
}

} // namespace pixel
