// Staged runs of the game on the virtual host.
#include "replay.h"

#include <cstdlib>

#include "dos/console.h"
#include "dos/keys.h"
#include "dos/virtual_host.h"
#include "store/memory_store.h"

namespace window_test {

// The stage ignores the game and returns its own copy of the codes.
Stage keys(std::vector<int> codes) {
    return [codes](const game::Mudlex&) { return codes; };
}

Stage text(const std::string& typed) {
    std::vector<int> codes;
    // A plain char may be signed: byte 0x82 must give 130, not -126.
    for (char c : typed) codes.push_back(static_cast<unsigned char>(c));
    return keys(codes);
}

Played play(const Replay& replay) {
    Played out;
    dos::VirtualHost host;
    host.set_time_seconds(replay.clock_seconds);
    dos::Console con(host);
    store::MemoryStore store;
    if (replay.stored) store.bytes = *replay.stored;
    game::Config config;
    config.front_end = game::FrontEnd::Window; // the window's own texts
    config.seed = replay.seed;
    game::Mudlex game(con, store, config);
    std::size_t next = 0;
    host.on_idle = [&](dos::VirtualHost& h) {
        // Recorded before the check below, so the wait that finds no stage left counts too; equal
        // indexes in these lists mean the same wait.
        out.waits.push_back(h.presented());
        out.x.push_back(game.x);
        out.y.push_back(game.y);
        out.rx.push_back(game.rx);
        out.ry.push_back(game.ry);
        if (next >= replay.stages.size()) return; // typing nothing ends the input
        // The stage is called only now, so it can choose codes from the game's current state.
        for (int code : replay.stages[next++](game)) h.key(code);
    };
    if (replay.keep_presents) {
        host.on_present = [&](const dos::Screen& screen, dos::Millis) {
            // True once the last stage has been taken, or from the start if there are none.
            if (next == replay.stages.size()) out.presents.push_back(screen);
        };
    }
    out.status = game.main();
    out.last = con.screen();
    out.stored = store.bytes;
    return out;
}

// Goes sideways first, then up or down: from 3,4 to 5,3 it gives right, right, up, six codes in
// all.
std::vector<int> path_to_heart(const game::Mudlex& game) {
    std::vector<int> codes;
    const auto step = [&](int scan, int times) {
        for (int i = 0; i < times; ++i) codes.insert(codes.end(), {dos::key::kExtended, scan});
    };
    // With equal coordinates the count is 0, so the direction picked does not matter.
    step(game.rx > game.x ? dos::scan::kRight : dos::scan::kLeft, std::abs(game.rx - game.x));
    step(game.ry > game.y ? dos::scan::kDown : dos::scan::kUp, std::abs(game.ry - game.y));
    return codes;
}

} // namespace window_test
