// A recorded run as an animated GIF: the replay on the virtual clock, every screen it shows
// drawn by the pixel renderer in the chosen look and held for as long as the run held it (a
// pause over kMaxPauseMs for kMaxPauseMs), with the cursor's and the text's blinks.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "pixel/render.h"
#include "replay/recording.h"

namespace exporter {

inline constexpr std::int64_t kMaxPauseMs = 2000;

struct Exported {
    bool ok = false;
    std::string error;         // why the file could not be written
    std::string note;          // what the replay had to say (see ReplayHost::finish)
    int status = 0;            // the game's exit status
    int frames = 0;            // in the file
    std::int64_t shown_ms = 0; // how long the animation runs
};

// Where a run's pictures go: each a whole canvas of colour numbers, shown from `at_ms` on the
// animation's clock (never decreasing). A picture is given only when it differs from the one
// before: one that would show the same pixels stands on in it.
class Pictures {
  public:
    virtual ~Pictures() = default;
    virtual void picture(std::span<const std::uint8_t> pixels, std::int64_t at_ms) = 0;
};

// The canvas every picture of a run in `look` fills: the 80-column mode's.
struct CanvasSize {
    int width = 0, height = 0;
};
CanvasSize canvas_size(pixel::Look look);

struct Played {
    std::string note;        // what the replay had to say (see ReplayHost::finish)
    int status = 0;          // the game's exit status
    std::int64_t end_ms = 0; // where the animation ends, the last screen held
    bool cancelled = false;  // `go_on` said no: the pictures stop short, the rest is not played
};

// The run replayed on a virtual clock, its screens drawn in `look` into `pictures`, with the
// pauses shortened and the blinks; `progress` as for export_gif. `go_on`, when given, is asked
// at each wait of the run (wherever its clock moves on) whether to go on: there a caller that
// must not hold the machine for long can give way, and a false ends the replay there, with no
// picture after it. A screen the same as the last one drawn, in the same phases of its blinks,
// costs no drawing.
Played play_pictures(replay::Recording recording, pixel::Look look, Pictures& pictures,
                     const std::function<void(double)>& progress = nullptr,
                     const std::function<bool()>& go_on = nullptr);

// `progress` is told, now and then, how far through the run's time the export is (0 to 1).
Exported export_gif(replay::Recording recording, const std::string& path, pixel::Look look,
                    const std::function<void(double)>& progress = nullptr);

} // namespace exporter
