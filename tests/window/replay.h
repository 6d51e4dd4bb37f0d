// A run of the game on the virtual host, fed in stages: at each wait for a key that finds the
// script empty, the screen is kept and the next stage's keys are typed. The window's tests use
// it to know what the PC would show at each step, for the golden frames and to compare a real
// window with.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dos/screen.h"
#include "game/game.h"

namespace window_test {

// The keys of one stage, chosen when the stage comes (steering may need the game's state).
using Stage = std::function<std::vector<int>(const game::Mudlex& game)>;

// Fixed keys: characters, or 0 and a scan code for extended keys.
Stage keys(std::vector<int> codes);
Stage text(const std::string& typed); // each character a key

struct Replay {
    std::int64_t clock_seconds = 883612800; // what the clock says at start (the seed)
    std::optional<unsigned> seed;           // instead of the clock, when set
    std::optional<std::string> stored;      // mudlex.dat's bytes before the run, if any
    std::vector<Stage> stages;
    bool keep_presents = false; // keep every screen presented after the last stage's keys
};

struct Played {
    std::vector<dos::Screen> waits;    // the screen at each wait: waits[i] came before stage i
    std::vector<int> x, y, rx, ry;     // the creature and the heart at each wait
    dos::Screen last;                  // the screen when the program ended
    std::optional<std::string> stored; // mudlex.dat's bytes after
    int status = -1;                   // main()'s exit status
    std::vector<dos::Screen> presents; // with keep_presents: those after the last stage, in order
};

// Plays the run; input ends after the last stage.
Played play(const Replay& replay);

// The keys from the creature to the heart (across, then up or down); the run's first heart
// can always be reached so, as nothing stands in its way.
std::vector<int> path_to_heart(const game::Mudlex& game);

} // namespace window_test
