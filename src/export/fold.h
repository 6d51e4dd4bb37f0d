// Pictures folded into an animation's frames: each picture is a whole canvas of colour numbers
// from a time on; a frame holds only the rectangle that changed since the last one, pictures
// too short for a viewer to show are folded into the next one, and one held longer than a
// frame's delay can say (655.35 s) is held on by frames that change nothing. What writes the frames
// (giflib natively, the page's own encoder in the browser) derives from it.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "export/export.h"

namespace exporter {

// The shortest time a picture stands, in hundredths of a second: viewers show anything
// shorter (0 or 1) at a tenth of a second, which would slow the run down.
inline constexpr int kMinDelayCs = 2;

// A frame's rectangle on the canvas.
struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
};

class FrameFolder : public Pictures {
  public:
    // The canvas from `at_ms` on (times from the start, never decreasing).
    void picture(std::span<const std::uint8_t> pixels, std::int64_t at_ms) override;

    int frames() const { return frames_; }              // written so far
    std::int64_t shown_cs() const { return shown_cs_; } // the written frames' delays in all

  protected:
    // Pictures of `width` x `height` from now on.
    void start(int width, int height);
    // The last picture stands until `end_ms` and is written.
    void end(std::int64_t end_ms);
    // Writes `rect` of `canvas` as a frame held `delay_cs`; false when it could not be
    // written (no frame is written after that).
    virtual bool write_frame(std::span<const std::uint8_t> canvas, Rect rect, int delay_cs) = 0;

    int width_ = 0, height_ = 0;

  private:
    void write_pending(std::int64_t delay_cs);

    std::vector<std::uint8_t> written_; // what the file shows after its last frame
    std::vector<std::uint8_t> pending_; // the picture not written yet
    std::int64_t pending_cs_ = -1;      // where it starts; -1 before the first picture
    int frames_ = 0;
    std::int64_t shown_cs_ = 0;
    bool failed_ = false;
};

} // namespace exporter
