// A recorded run as an animated GIF: the replay on the virtual clock, every screen it shows
// drawn by the pixel renderer in the chosen look, at 4:3 as the PC's monitor showed it (or with
// square pixels), and held for as long as the run held it (a pause over kMaxPauseMs for
// kMaxPauseMs), with the cursor's and the text's blinks; the last screen, the farewell, as the
// replay leaves it, for kMaxPauseMs.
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

// The picture's shape: at 4:3, as the PC's monitor showed every text mode (its rows taller
// than they are wide: 720x540 for the VGA's 720x400, 640x480 for the CGA's 640x200), or with
// the frame's pixels square (720x400, 640x200).
enum class Aspect : std::uint8_t { FourThree, Square };

// How a run is drawn: the look, and the shape. Not explicit: a look alone is drawn at 4:3.
struct Drawing {
    Drawing(pixel::Look l = pixel::kDefaultLook, Aspect a = Aspect::FourThree)
        : look(l), aspect(a) {}
    pixel::Look look;
    Aspect aspect;
};

// The canvas every picture of a run drawn so fills: the 80-column mode's width, and its height
// at the aspect.
struct CanvasSize {
    int width = 0, height = 0;
};
CanvasSize canvas_size(Drawing drawing);

struct Played {
    std::string note;        // what the replay had to say (see ReplayHost::finish)
    int status = 0;          // the game's exit status
    std::int64_t end_ms = 0; // where the animation ends, the last screen held
    bool cancelled = false;  // `go_on` said no: the pictures stop short, the rest is not played
};

// The run replayed on a virtual clock, its screens drawn as `drawing` says into `pictures`, with
// the pauses shortened and the blinks; `progress` as for export_gif. `go_on`, when given, is asked
// at each wait of the run (wherever its clock moves on) whether to go on: there a caller that
// must not hold the machine for long can give way, and a false ends the replay there, with no
// picture after it. A screen the same as the last one drawn, in the same phases of its blinks,
// costs no drawing. The screen the game leaves when it ends (the farewell) is the last picture,
// unless the replay left the recording before.
Played play_pictures(replay::Recording recording, Drawing drawing, Pictures& pictures,
                     const std::function<void(double)>& progress = nullptr,
                     const std::function<bool()>& go_on = nullptr);

// `progress` is told, now and then, how far through the run's time the export is (0 to 1).
Exported export_gif(replay::Recording recording, const std::string& path, Drawing drawing,
                    const std::function<void(double)>& progress = nullptr);

} // namespace exporter
