// The page's entry points: a run of the game on the browser host, and the key, blink and audio
// events the page passes in while the run waits (ASYNCIFY keeps its stack meanwhile).
#include <cstdint>
#include <string>
#include <string_view>

#include <emscripten.h>

#include "dos/console.h"
#include "game/game.h"
#include "web/keymap.h"
#include "web/page.h"
#include "web/table_check.h"
#include "web/web_audio.h"
#include "web/web_host.h"
#include "web/web_store.h"

namespace {

web::WebHost* running = nullptr; // the host of the run in progress

// Bits of the modifier mask the page passes with a key.
constexpr int kShift = 1, kCtrl = 2, kAlt = 4, kMeta = 8, kAltGraph = 16;

} // namespace

extern "C" {

// One run, title to farewell; the farewell stays on the canvas. `seed` >= 0 fixes the random
// generator's seed (the page's ?seed=), otherwise the clock seeds it. Returns the exit status.
EMSCRIPTEN_KEEPALIVE int mudlex_play(int seed) {
    web::WebAudio sound([](std::span<const audio::Sample> block) {
        web::page::audio_post(block.data(), block.size());
    });
    web::WebHost host(sound);
    dos::Console con(host);
    web::WebStore scores;
    game::Config config;
    config.front_end = game::FrontEnd::Page;
    if (seed >= 0) config.seed = static_cast<unsigned>(seed);
    config.on_options = [&sound](bool sound_on) {
        sound.set_enabled(sound_on);
        web::page::audio_enable(sound_on);
    };
    game::Mudlex game(con, scores, config);

    std::string told; // the last note shown about the high-score table
    host.on_present = [&game, &told] {
        if (game.file_error() == told) return;
        told = game.file_error();
        web::page::notice(told.empty() ? std::string()
                                       : "The high scores are not kept in this browser: " + told);
    };

    running = &host;
    const int status = game.main();
    con.present(); // the farewell stays on the canvas, as DOS left it on the monitor
    running = nullptr;
    sound.set_enabled(false);
    web::page::audio_enable(false);
    web::page::schedule_audio(-1);
    return status;
}

// A key press: `names` holds the KeyboardEvent's code and key, each ended by a 0 byte. Returns 1
// when the press gave the game its codes, 2 for full screen, 0 when it is not the game's (the
// browser then does what it does with it).
EMSCRIPTEN_KEEPALIVE int mudlex_key(const char* names, int mods) {
    if (!running) return 0;
    const std::string_view code(names);
    const std::string_view key(names + code.size() + 1);
    const web::KeyAction action = web::map_key(code, key,
                                               {.shift = (mods & kShift) != 0,
                                                .ctrl = (mods & kCtrl) != 0,
                                                .alt = (mods & kAlt) != 0,
                                                .meta = (mods & kMeta) != 0,
                                                .altgraph = (mods & kAltGraph) != 0});
    if (action.toggle_fullscreen) return 2;
    if (action.count == 0) return 0;
    web::page::push_keys(action.codes.data(), static_cast<std::size_t>(action.count));
    return 1;
}

// Text typed into the page's input element (a phone's keyboard, an input method).
EMSCRIPTEN_KEEPALIVE void mudlex_text(const char* utf8) {
    if (!running) return;
    const auto codes = web::map_text(utf8);
    if (!codes.empty()) web::page::push_keys(codes.data(), codes.size());
}

// Bytes a player loads as a table: empty when they read as one, else what is wrong. The text
// lives until the next call.
EMSCRIPTEN_KEEPALIVE const char* mudlex_table_problem(const char* bytes, int count) {
    static std::string why;
    why = web::table_problem(std::string_view(bytes, static_cast<std::size_t>(count)));
    return why.c_str();
}

// The blink timer of the page.
EMSCRIPTEN_KEEPALIVE void mudlex_redraw() {
    if (running) running->redraw();
}

// The audio timer of the page.
EMSCRIPTEN_KEEPALIVE void mudlex_audio_tick() {
    if (running) running->audio_tick();
}

} // extern "C"
