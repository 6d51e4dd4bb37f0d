// The PNG encoder: CRC-32 and Adler-32, a deflate stream of fixed Huffman codes over LZ77
// matches, and the four chunks of an indexed image (IHDR, PLTE, IDAT, IEND).
#include "pixel/png.h"

#include <algorithm>
#include <array>
#include <string_view>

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

// ---------------------------------------------------------------- deflate

// Bits go out least significant first, packed into bytes from their low end; Huffman codes are
// the exception and go out from their most significant bit.
class BitWriter {
  public:
    explicit BitWriter(std::vector<std::uint8_t>& out) : out_(out) {}

    void bits(std::uint32_t value, int count) {
        acc_ |= static_cast<std::uint64_t>(value) << filled_;
        filled_ += count;
        while (filled_ >= 8) {
            out_.push_back(static_cast<std::uint8_t>(acc_ & 0xFF));
            acc_ >>= 8;
            filled_ -= 8;
        }
    }

    void code(std::uint32_t code, int length) {
        std::uint32_t reversed = 0;
        for (int i = 0; i < length; ++i) reversed |= ((code >> i) & 1) << (length - 1 - i);
        bits(reversed, length);
    }

    void flush() {
        if (filled_ > 0) out_.push_back(static_cast<std::uint8_t>(acc_ & 0xFF));
        acc_ = 0;
        filled_ = 0;
    }

  private:
    std::vector<std::uint8_t>& out_;
    std::uint64_t acc_ = 0; // bits not yet written, the oldest lowest
    int filled_ = 0;        // how many of them
};

// The fixed literal/length code: 0-143 in 8 bits, 144-255 in 9, 256-279 in 7, 280-287 in 8.
void literal_or_length(BitWriter& w, int symbol) {
    const auto s = static_cast<std::uint32_t>(symbol);
    if (symbol < 144) {
        w.code(0x30 + s, 8);
    } else if (symbol < 256) {
        w.code(0x190 + s - 144, 9);
    } else if (symbol < 280) {
        w.code(s - 256, 7);
    } else {
        w.code(0xC0 + s - 280, 8);
    }
}

constexpr int kEndOfBlock = 256;
constexpr std::array<int, 29> kLengthBase = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                             15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                             67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<int, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                              2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<int, 30> kDistanceBase = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::array<int, 30> kDistanceExtra = {0, 0, 0,  0,  1,  1,  2,  2,  3,  3,
                                                4, 4, 5,  5,  6,  6,  7,  7,  8,  8,
                                                9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// The last table entry whose base is at most `value`.
template <std::size_t N> std::size_t slot(const std::array<int, N>& base, int value) {
    std::size_t i = N - 1;
    while (base[i] > value) --i;
    return i;
}

void copy(BitWriter& w, int length, int distance) {
    const std::size_t l = slot(kLengthBase, length);
    literal_or_length(w, 257 + static_cast<int>(l));
    w.bits(static_cast<std::uint32_t>(length - kLengthBase[l]), kLengthExtra[l]);
    const std::size_t d = slot(kDistanceBase, distance);
    w.code(static_cast<std::uint32_t>(d), 5);
    w.bits(static_cast<std::uint32_t>(distance - kDistanceBase[d]), kDistanceExtra[d]);
}

constexpr std::size_t kWindow = 32768; // the farthest a copy may reach back
constexpr std::size_t kMinMatch = 3;
constexpr std::size_t kMaxMatch = 258;
constexpr int kHashBits = 15;
constexpr int kMaxChain = 64; // candidates tried per position: enough for screens of text

// One final block of fixed Huffman codes: greedy LZ77, each position hashed by its next three
// bytes, with a chain through the earlier positions of the same hash.
void deflate_fixed(std::span<const std::uint8_t> in, std::vector<std::uint8_t>& out) {
    BitWriter w(out);
    w.bits(1, 1); // last block
    w.bits(1, 2); // fixed Huffman codes

    const std::size_t n = in.size();
    std::vector<std::int64_t> head(std::size_t{1} << kHashBits, -1);
    std::vector<std::int64_t> prev(kWindow, -1);
    auto hash = [&](std::size_t i) {
        return ((static_cast<std::size_t>(in[i]) << 10) ^
                (static_cast<std::size_t>(in[i + 1]) << 5) ^ in[i + 2]) &
               ((std::size_t{1} << kHashBits) - 1);
    };
    auto insert = [&](std::size_t i) {
        if (i + kMinMatch > n) return;
        const std::size_t h = hash(i);
        prev[i % kWindow] = head[h];
        head[h] = static_cast<std::int64_t>(i);
    };

    std::size_t i = 0;
    while (i < n) {
        std::size_t best_length = 0;
        std::size_t best_distance = 0;
        if (i + kMinMatch <= n) {
            const std::size_t longest = std::min(kMaxMatch, n - i);
            std::int64_t candidate = head[hash(i)];
            for (int tries = kMaxChain; candidate >= 0 && tries > 0; --tries) {
                const auto c = static_cast<std::size_t>(candidate);
                if (i - c > kWindow) break;
                std::size_t length = 0;
                while (length < longest && in[c + length] == in[i + length]) ++length;
                if (length > best_length) {
                    best_length = length;
                    best_distance = i - c;
                    if (length == longest) break;
                }
                candidate = prev[c % kWindow];
            }
        }
        if (best_length >= kMinMatch) {
            copy(w, static_cast<int>(best_length), static_cast<int>(best_distance));
            for (std::size_t k = 0; k < best_length; ++k) insert(i + k);
            i += best_length;
        } else {
            literal_or_length(w, in[i]);
            insert(i);
            ++i;
        }
    }
    literal_or_length(w, kEndOfBlock);
    w.flush();
}

// ---------------------------------------------------------------- chunks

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
    // Deflate with a 32 KiB window; the check bits make the header a multiple of 31.
    std::vector<std::uint8_t> out = {0x78, 0x01};
    deflate_fixed(bytes, out);
    put32(out, adler32(bytes));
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
