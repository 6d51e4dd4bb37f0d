// The page's entry points: a run of the game on the browser host (recorded as it goes, for the
// share link), a replay of a shared run, and the key, blink and audio events the page passes in
// while a run waits (ASYNCIFY keeps its stack meanwhile).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <emscripten.h>

#include "dos/console.h"
#include "dos/cp437.h"
#include "dos/seed_clock.h"
#include "export/export.h"
#include "export/gif_encode.h"
#include "game/game.h"
#include "pixel/palette.h"
#include "pixel/render.h"
#include "replay/link.h"
#include "replay/player.h"
#include "replay/recorder.h"
#include "replay/recording.h"
#include "web/keymap.h"
#include "web/page.h"
#include "web/table_check.h"
#include "web/web_audio.h"
#include "web/web_host.h"
#include "web/web_store.h"

namespace {

web::WebHost* running = nullptr; // the host of the run in progress

// Bits of the modifier mask the page passes with a key.
constexpr int kShift = 1, kCtrl = 2, kAlt = 4, kMeta = 8, kAltGraph = 16, kOption = 32;

std::string recorded;                       // the run's recording so far
std::optional<replay::Recording> to_replay; // a shared run, once read
std::string replay_note;                    // what the last replay had to say
std::optional<replay::Recording> replayed;  // the run the last replay played, if it was last
std::vector<std::uint8_t> gif;              // the last GIF made
std::string typed_name;                     // the name last typed in the last run, UTF-8

struct PageLines final : replay::LineSink {
    void write(std::string_view line) override { recorded += line; }
};

// Tells the page at each load of the table, which comes at every end of a game.
class GameEnds final : public game::Store {
  public:
    explicit GameEnds(game::Store& inner) : inner_(inner) {}
    Load load(std::size_t max_bytes) override {
        web::page::game_over();
        return inner_.load(max_bytes);
    }
    Replaced replace(std::string_view bytes) override { return inner_.replace(bytes); }
    std::string name() const override { return inner_.name(); }
    std::string lock() override { return inner_.lock(); }
    void unlock() override { inner_.unlock(); }

  private:
    game::Store& inner_;
};

// The page's sound as the player set it in the options, and, whatever they set, from the moment
// the congratulations begin: their last note sounds with sound off, as the PC's speaker sounded
// it (its tones are set even then, with no waits between them but the last one's). The panel's
// wipe comes first, time enough for the audio context to resume (a key has been pressed by
// then, which is what the browsers ask before sound may play).
void wire_sound(game::Config& config, web::WebAudio& sound) {
    config.on_options = [&sound](bool sound_on) {
        sound.set_enabled(sound_on);
        web::page::audio_enable(sound_on);
    };
    config.on_congratulations = [&sound] {
        sound.set_enabled(true);
        web::page::audio_enable(true);
    };
}

// The last run, the game in progress or over, or else the run last played back, as an animated
// GIF (the native --export's frames, made by the page's own encoder) in the CGA's look when
// `cga` is nonzero, else the VGA's, at 4:3 and ending on the farewell. Every kSliceMs of work it
// gives way to the page for a frame (page::gif_slice), which shows how far it is and may cancel it.
// Returns its size, 0 when there is no run to make it of, -1 when it was cancelled (nothing of it
// is kept then); its bytes are at mudlex_gif() until the next call.
constexpr double kSliceMs = 12; // of a frame's 16.7 ms at 60 Hz, the rest the page's
int make_gif(int cga) {
    gif.clear();
    gif.shrink_to_fit();
    std::optional<replay::Recording> run = replayed;
    if (!run) run = replay::parse(recorded).recording;
    if (!run || run->events.empty()) return 0;
    // At 4:3, as the native --export draws by default.
    const exporter::Drawing drawing(cga != 0 ? pixel::Look::Cga : pixel::Look::Vga,
                                    exporter::Aspect::FourThree);
    const exporter::CanvasSize size = exporter::canvas_size(drawing);
    exporter::GifEncoder encoder;
    encoder.open(size.width, size.height, pixel::kPalette);
    double done = 0;
    double until = 0; // the first wait gives way at once: the page shows the export begun
    const std::function<void(double)> progress = [&done](double d) { done = d; };
    const std::function<bool()> go_on = [&done, &until] {
        if (web::page::now_ms() < until) return true;
        const bool on = web::page::gif_slice(done);
        until = web::page::now_ms() + kSliceMs;
        return on;
    };
    const exporter::Played played =
        exporter::play_pictures(std::move(*run), drawing, encoder, progress, go_on);
    if (played.cancelled) return -1;
    encoder.finish(played.end_ms);
    gif = encoder.bytes();
    return static_cast<int>(gif.size());
}

} // namespace

extern "C" {

// One run, title to farewell; the farewell stays on the canvas. `seed` >= 0 fixes the random
// generator's seed (the page's ?seed=), otherwise the clock seeds it; `cga` nonzero draws the
// colour card's look instead of the VGA's. Returns the exit status.
EMSCRIPTEN_KEEPALIVE int mudlex_play(int seed, int cga) {
    web::page::set_errand(make_gif); // a GIF asked for while the run waits
    web::WebAudio sound([](std::span<const audio::Sample> block) {
        web::page::audio_post(block.data(), block.size());
    });
    web::WebHost host(sound);
    host.set_look(cga != 0 ? pixel::Look::Cga : pixel::Look::Vga);
    // The page's ?seed= as the clock's answer: the run's random numbers start from it, and its
    // recording holds it as any recording holds the clock.
    dos::SeedClock clock(host, seed);
    PageLines lines;
    recorded.clear();
    replayed.reset();
    replay::RecordingHost rec(clock, lines, MUDLEX_VERSION);
    dos::Console con(rec);
    web::WebStore table;
    replay::RecordingStore recorded_table(table, rec);
    GameEnds scores(recorded_table);
    game::Config config;
    config.front_end = game::FrontEnd::Page;
    wire_sound(config, sound);
    game::Mudlex game(con, scores, config);

    std::string told; // the last note shown about the high-score table
    host.on_present = [&game, &told] {
        if (game.file_error() == told) return;
        told = game.file_error();
        web::page::notice(told.empty() ? std::string()
                                       : "The high scores are not kept in this browser: " + told);
    };

    running = &host;
    typed_name.clear();
    const int status = game.main();
    rec.exit(status);
    for (char c : game.namt) {
        if (c == '\0' || c == '\n') break;
        typed_name += dos::cp437_to_utf8(static_cast<std::uint8_t>(c));
    }
    con.present(); // the farewell stays on the canvas, as DOS left it on the monitor
    running = nullptr;
    sound.set_enabled(false);
    web::page::audio_enable(false);
    web::page::schedule_audio(-1);
    return status;
}

// The name last typed in the last run (the glyphs its code page 437 bytes show, as UTF-8), for
// the hall of fame's entry; empty when none was typed. It lives until the next run ends.
EMSCRIPTEN_KEEPALIVE const char* mudlex_typed_name() {
    return typed_name.c_str();
}

// The run's recording so far, as its lines; it lives until the next run starts.
EMSCRIPTEN_KEEPALIVE const char* mudlex_recording() {
    return recorded.c_str();
}

// A recording's text as a share link carries it (its events as tokens, printable ASCII, so
// that the page's UTF-8 strings pass it unchanged). The text lives until the next call.
EMSCRIPTEN_KEEPALIVE const char* mudlex_link_text(const char* recording) {
    static std::string text;
    text = replay::to_link_text(recording);
    return text.c_str();
}

// Reads a shared run from a link's text, for mudlex_replay: empty when it reads, else what is
// wrong with it (naming the line). The text lives until the next call.
EMSCRIPTEN_KEEPALIVE const char* mudlex_replay_load(const char* link_text) {
    static std::string why;
    why.clear();
    to_replay.reset();
    replay::Parsed parsed = replay::read_link(link_text);
    if (!parsed.recording)
        why = parsed.error;
    else
        to_replay = std::move(parsed.recording);
    return why.c_str();
}

// The run read by mudlex_replay_load played back at its pace: the page's keys are the viewer's
// (Space pauses, + and - change the pace, Esc ends), the table is the recording's and the
// browser's own is neither read nor written; `cga` as for mudlex_play. Returns the exit status.
EMSCRIPTEN_KEEPALIVE int mudlex_replay(int cga) {
    if (!to_replay) return -1;
    web::WebAudio sound([](std::span<const audio::Sample> block) {
        web::page::audio_post(block.data(), block.size());
    });
    web::WebHost host(sound);
    host.set_look(cga != 0 ? pixel::Look::Cga : pixel::Look::Vga);
    replayed = *to_replay;
    replay::ReplayHost player(std::move(*to_replay), host);
    to_replay.reset();
    replay::ReplayStore scores(player);
    dos::Console con(player);
    game::Config config;
    config.front_end = game::FrontEnd::Page;
    wire_sound(config, sound);
    game::Mudlex game(con, scores, config);
    running = &host;
    const int status = player.exit_status(game.main());
    replay_note = player.finish(status);
    con.present();
    running = nullptr;
    sound.set_enabled(false);
    web::page::audio_enable(false);
    web::page::schedule_audio(-1);
    return status;
}

// The GIF of make_gif, asked for while no run is in progress (a run that waits makes it within
// its wait, as the page's errand). Returns its size, 0 when there is no run to make it of, -1
// when it was cancelled; its bytes are at mudlex_gif() until the next call.
EMSCRIPTEN_KEEPALIVE int mudlex_export_gif(int cga) {
    return make_gif(cga);
}

EMSCRIPTEN_KEEPALIVE const std::uint8_t* mudlex_gif() {
    return gif.data();
}

// What the last replay had to say (empty when it was the recorded run to its end).
EMSCRIPTEN_KEEPALIVE const char* mudlex_replay_note() {
    return replay_note.c_str();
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
                                                .altgraph = (mods & kAltGraph) != 0,
                                                .option = (mods & kOption) != 0});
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

// The page's look setting changed during a run: `cga` nonzero for the colour card's look.
EMSCRIPTEN_KEEPALIVE void mudlex_set_look(int cga) {
    if (running) running->set_look(cga != 0 ? pixel::Look::Cga : pixel::Look::Vga);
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
