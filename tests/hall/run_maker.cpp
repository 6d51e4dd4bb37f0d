// The player's run on the virtual host, recorded.
#include "run_maker.h"

#include <cstdlib>

#include "dos/console.h"
#include "dos/virtual_host.h"
#include "game/game.h"
#include "player.h"
#include "replay/recorder.h"
#include "store/memory_store.h"

namespace hall_test {

MadeRun make_run(const RunSettings& s) {
    MadeRun out;
    dos::VirtualHost front;
    front.set_time_seconds(s.clock);
    replay::StringSink sink;
    replay::RecordingHost rec(front, sink, "1.3.0");
    store::MemoryStore memory;
    memory.bytes = s.table;
    replay::RecordingStore store(memory, rec);
    dos::Console con(rec);
    game::Mudlex game(con, store);

    testing_support::Player player;
    player.game = &game;
    player.con = &con;
    player.hearts_wanted = s.hearts;
    player.games_wanted = s.games;
    player.names = s.names;
    player.esc_in_play = s.esc_in_play;
    front.key('k');
    front.line(s.sound);
    front.line(s.speed);

    // What the player saw of each game: its steps, each change of the creature's cell between
    // the player's keys from the game's first key on, and the score shown at the bottom when
    // the game's end is on the screen (the player's own ending, or a heart placed on the
    // creature), games that ended at 0 left out as the hall leaves them.
    int steps = 0, last_x = -1, last_y = -1;
    bool end_taken = true;
    front.on_idle = [&](dos::VirtualHost& h) {
        if (last_x >= 0 && (game.x != last_x || game.y != last_y)) ++steps;
        last_x = game.x;
        last_y = game.y;
        const dos::Screen& screen = con.screen();
        const bool at_end =
            screen.cols() == 40 &&
            (screen.row_cp437(12).find("You lost the game") != std::string::npos ||
             screen.row_cp437(10).find("Enter your cool name") != std::string::npos);
        if (at_end && !end_taken) {
            end_taken = true;
            const std::string bottom = screen.row_cp437(25);
            const std::size_t at = bottom.find("SCORE:");
            const int shown = at == std::string::npos ? -1 : std::atoi(bottom.c_str() + at + 6);
            if (shown != 0) {
                out.scores.push_back(shown);
                out.moves.push_back(steps);
            }
        }
        h.advance(90 + (steps * 37) % 400); // the player thinks a while
        const std::size_t starts = player.starts.size();
        player(h);
        if (player.starts.size() > starts) {
            steps = 0;
            end_taken = false;
        }
    };
    out.status = game.main();
    rec.exit(out.status);
    out.recording = sink.text;
    out.restarts = player.restarts;
    out.names_typed = player.names_typed;
    return out;
}

} // namespace hall_test
