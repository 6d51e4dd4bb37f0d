// An animated GIF written as a run goes: each picture is a whole canvas of colour numbers held
// for a time; the file gets only the rectangle that changed, and pictures too short for a
// viewer to show are folded into the next one. Written with giflib to FILE.part, renamed over
// FILE once it is whole.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "pixel/palette.h"

struct GifFileType;

namespace exporter {

// The shortest time a picture stands, in hundredths of a second: viewers show anything
// shorter (0 or 1) at a tenth of a second, which would slow the run down.
inline constexpr int kMinDelayCs = 2;

class GifWriter {
  public:
    GifWriter() = default;
    ~GifWriter();
    GifWriter(const GifWriter&) = delete;
    GifWriter& operator=(const GifWriter&) = delete;

    // Starts FILE.part for pictures of `width` x `height` in `palette` (16 colours), shown
    // in a loop. False, with the reason in error().
    bool open(const std::string& path, int width, int height, std::span<const pixel::Rgb> palette);
    // The canvas from `at_ms` on (times from the start, never decreasing).
    void picture(std::span<const std::uint8_t> pixels, std::int64_t at_ms);
    // The last picture stands until `end_ms`; the file is put in its place. False, with the
    // reason in error(), when any of it could not be written.
    bool finish(std::int64_t end_ms);

    const std::string& error() const { return error_; }
    int frames() const { return frames_; }              // written so far
    std::int64_t shown_cs() const { return shown_cs_; } // the written frames' delays in all

  private:
    void write_pending(int delay_cs);
    void fail(const std::string& what, int code);

    GifFileType* gif_ = nullptr;
    std::string path_, part_;
    int width_ = 0, height_ = 0;
    std::vector<std::uint8_t> written_; // what the file shows after its last frame
    std::vector<std::uint8_t> pending_; // the picture not written yet
    std::int64_t pending_cs_ = -1;      // where it starts; -1 before the first picture
    int frames_ = 0;
    std::int64_t shown_cs_ = 0;
    std::string error_;
};

} // namespace exporter
