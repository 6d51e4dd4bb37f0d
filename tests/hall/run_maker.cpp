// The player's run on the virtual host, recorded.
#include "run_maker.h"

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

    // The player's own count of steps: each change of the creature's cell between its keys,
    // from each game's first key on, taken once the game's last step is made.
    int steps = 0, last_x = -1, last_y = -1;
    bool counting_end = false;
    front.on_idle = [&](dos::VirtualHost& h) {
        if (last_x >= 0 && (game.x != last_x || game.y != last_y)) ++steps;
        last_x = game.x;
        last_y = game.y;
        if (counting_end) {
            out.moves.push_back(steps);
            counting_end = false;
        }
        h.advance(90 + (steps * 37) % 400); // the player thinks a while
        const std::size_t starts = player.starts.size(), ended = player.final_scores.size();
        player(h);
        if (player.starts.size() > starts) steps = 0;
        // The step just asked for is the game's last.
        if (player.final_scores.size() > ended) counting_end = true;
    };
    out.status = game.main();
    rec.exit(out.status);
    out.recording = sink.text;
    for (int v : player.final_scores) out.scores.push_back(v);
    out.restarts = player.restarts;
    out.names_typed = player.names_typed;
    return out;
}

} // namespace hall_test
