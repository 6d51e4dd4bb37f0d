// An animated GIF made in memory by an encoder of our own (the page has no giflib): the same
// frames as the native export writes (export/fold.h), each compressed with GIF's LZW, looped.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "export/fold.h"
#include "pixel/palette.h"

namespace exporter {

class GifEncoder final : public FrameFolder {
  public:
    // The file's head for pictures of `width` x `height` in `palette` (at most 16 colours).
    void open(int width, int height, std::span<const pixel::Rgb> palette);
    // The last picture stands until `end_ms`; the file is whole.
    void finish(std::int64_t end_ms);

    const std::vector<std::uint8_t>& bytes() const { return bytes_; }

  private:
    bool write_frame(std::span<const std::uint8_t> canvas, Rect rect, int delay_cs) override;
    void put16(int v);
    void put_code(int code);
    void flush_block();

    std::vector<std::uint8_t> bytes_;
    // The LZW's state while a frame is compressed.
    std::array<std::uint8_t, 255> block_{}; // the data sub-block being filled
    int block_size_ = 0;
    std::uint32_t bits_ = 0; // bits not yet in the block, the lowest first
    int bit_count_ = 0;
    int code_size_ = 0;
    std::vector<std::uint16_t> next_; // the code that extends code c by colour k, at c * 16 + k
};

} // namespace exporter
