// A recorded run as an animated GIF: the replay on the virtual clock, every screen it shows
// drawn by the pixel renderer in the chosen look and held for as long as the run held it (a
// pause over kMaxPauseMs for kMaxPauseMs), with the cursor's and the text's blinks.
#pragma once

#include <functional>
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

// `progress` is told, now and then, how far through the run's time the export is (0 to 1).
Exported export_gif(replay::Recording recording, const std::string& path, pixel::Look look,
                    const std::function<void(double)>& progress = nullptr);

} // namespace exporter
