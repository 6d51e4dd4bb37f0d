// A scripted player for whole runs on the virtual host: it reads the screen to see what is
// asked, steers the creature to the hearts along free cells, and ends each game on purpose.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "dos/console.h"
#include "dos/keys.h"
#include "dos/virtual_host.h"
#include "files.h"
#include "game/game.h"

namespace testing_support {

struct Player {
    game::Mudlex* game = nullptr;
    const dos::Console* con = nullptr;
    int hearts_wanted = 0;          // hearts to eat before ending a game on its own trail
    std::vector<std::string> names; // one line per name entry; missing entries type "Tester"
    int games_wanted = 1;           // games to play before Esc on the high-score screen
    bool esc_in_play = false;       // quit with Esc during play instead of ending the game

    // What the player saw and did.
    int games_seen = 0;
    int names_typed = 0;
    std::vector<std::pair<int, int>> starts; // creature position at each game's first key
    std::vector<int> final_scores;           // score shown when each game ended
    int restarts = 0;                        // new fields asked for because the heart was shut in

    void operator()(dos::VirtualHost& host);

  private:
    static constexpr int kMaxShutIn = 20;     // times in a row, without a step taken
    static constexpr int kMaxRestarts = 2000; // times in all
    int last_dir_ = 0;
    bool in_game_ = false;
    int shut_in_ = 0;
};

// Directions as the play loop reads them.
inline constexpr int kUp = dos::scan::kUp, kLeft = dos::scan::kLeft, kRight = dos::scan::kRight,
                     kDown = dos::scan::kDown;

} // namespace testing_support
