// Whole runs played by the scripted player on the virtual host through the recording host, as
// `mudlex --record` records them: the recording's text and what the player saw of each game.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace hall_test {

struct RunSettings {
    const char* sound = "1";
    const char* speed = "2";
    int hearts = 6;                     // hearts eaten before each game is ended on its own trail
    int games = 1;                      // games played
    std::vector<std::string> names;     // typed at each name entry ("Tester" when missing)
    std::int64_t clock = 1'766'690'000; // the wall clock the run reads
    std::optional<std::string> table;   // the table stored before the run
    bool esc_in_play = false;
};

struct MadeRun {
    std::string recording;
    // Each game that ended with a score above 0: the score the screen showed at its end, and
    // its steps as the player counted them.
    std::vector<int> scores;
    std::vector<int> moves;
    int restarts = 0; // fields the player asked anew (the moves above then count all)
    int names_typed = 0;
    int status = -1;
};

MadeRun make_run(const RunSettings& settings);

} // namespace hall_test
