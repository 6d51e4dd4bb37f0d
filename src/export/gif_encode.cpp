// GIF89a by hand: the screen with its colour table, the loop, and per frame a graphic control
// block, the image's rectangle and its colour numbers in variable-width LZW codes.
#include "export/gif_encode.h"

#include <algorithm>

namespace exporter {

namespace {

constexpr int kColourBits = 4; // 16 colours; also the LZW's minimum code size
constexpr int kClear = 1 << kColourBits;
constexpr int kEnd = kClear + 1;
constexpr int kMaxCode = 4095; // codes are at most 12 bits
constexpr std::uint16_t kNone = 0;

} // namespace

void GifEncoder::put16(int v) {
    bytes_.push_back(static_cast<std::uint8_t>(v & 0xFF));
    bytes_.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}

void GifEncoder::open(int width, int height, std::span<const pixel::Rgb> palette) {
    start(width, height);
    bytes_.clear();
    for (char c : {'G', 'I', 'F', '8', '9', 'a'}) bytes_.push_back(static_cast<std::uint8_t>(c));
    put16(width);
    put16(height);
    // A global colour table of 16 entries, 4 bits of colour resolution.
    bytes_.push_back(0x80 | (kColourBits - 1) << 4 | (kColourBits - 1));
    bytes_.push_back(0); // background colour
    bytes_.push_back(0); // no aspect ratio
    for (std::size_t i = 0; i < 1u << kColourBits; ++i) {
        const pixel::Rgb c = i < palette.size() ? palette[i] : pixel::Rgb{};
        bytes_.insert(bytes_.end(), {c.r, c.g, c.b});
    }
    // Shown in a loop, for ever (the NETSCAPE2.0 extension every viewer knows).
    bytes_.insert(bytes_.end(), {0x21, 0xFF, 11});
    for (char c : {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'})
        bytes_.push_back(static_cast<std::uint8_t>(c));
    bytes_.insert(bytes_.end(), {3, 1, 0, 0, 0});
}

void GifEncoder::flush_block() {
    if (block_size_ == 0) return;
    bytes_.push_back(static_cast<std::uint8_t>(block_size_));
    bytes_.insert(bytes_.end(), block_.begin(), block_.begin() + block_size_);
    block_size_ = 0;
}

void GifEncoder::put_code(int code) {
    bits_ |= static_cast<std::uint32_t>(code) << bit_count_;
    bit_count_ += code_size_;
    while (bit_count_ >= 8) {
        block_[static_cast<std::size_t>(block_size_++)] = static_cast<std::uint8_t>(bits_ & 0xFF);
        if (block_size_ == 255) flush_block();
        bits_ >>= 8;
        bit_count_ -= 8;
    }
}

bool GifEncoder::write_frame(std::span<const std::uint8_t> canvas, Rect rect, int delay_cs) {
    // The graphic control block: left in place, the delay, no transparent colour.
    bytes_.insert(bytes_.end(), {0x21, 0xF9, 4, 1 << 2});
    put16(delay_cs);
    bytes_.insert(bytes_.end(), {0, 0});
    bytes_.push_back(0x2C);
    put16(rect.x);
    put16(rect.y);
    put16(rect.w);
    put16(rect.h);
    bytes_.push_back(0); // no local colour table, not interlaced
    bytes_.push_back(kColourBits);

    next_.assign(static_cast<std::size_t>(kMaxCode + 1) << kColourBits, kNone);
    bits_ = 0;
    bit_count_ = 0;
    block_size_ = 0;
    code_size_ = kColourBits + 1;
    int last = kEnd; // the highest code given so far
    put_code(kClear);
    int prefix = -1; // the code of the run of colours read so far
    for (int y = rect.y; y < rect.y + rect.h; ++y) {
        const std::uint8_t* row = canvas.data() +
                                  static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
                                  static_cast<std::size_t>(rect.x);
        for (int x = 0; x < rect.w; ++x) {
            const int colour = row[x] & (kClear - 1);
            if (prefix < 0) {
                prefix = colour;
                continue;
            }
            std::uint16_t& known = next_[static_cast<std::size_t>(prefix) << kColourBits |
                                         static_cast<std::size_t>(colour)];
            if (known != kNone) {
                prefix = known;
                continue;
            }
            put_code(prefix);
            known = static_cast<std::uint16_t>(++last);
            if (last >= 1 << code_size_) ++code_size_;
            if (last == kMaxCode) {
                // The table is full: start it again.
                put_code(kClear);
                std::fill(next_.begin(), next_.end(), kNone);
                code_size_ = kColourBits + 1;
                last = kEnd;
            }
            prefix = colour;
        }
    }
    if (prefix >= 0) put_code(prefix);
    put_code(kEnd);
    if (bit_count_ > 0) {
        block_[static_cast<std::size_t>(block_size_++)] = static_cast<std::uint8_t>(bits_ & 0xFF);
        if (block_size_ == 255) flush_block();
        bits_ = 0;
        bit_count_ = 0;
    }
    flush_block();
    bytes_.push_back(0); // the end of the image's data
    return true;
}

void GifEncoder::finish(std::int64_t end_ms) {
    end(end_ms);
    bytes_.push_back(0x3B);
}

} // namespace exporter
