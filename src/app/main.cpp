// mudlex's entry point: the command-line options, and a front end (the terminal, or a window
// from the SDL module) wired to the game, the score file and the sound.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include <dlfcn.h>
#include <unistd.h>

#include "app/export_run.h"
#include "app/hall_run.h"
#include "app/run_mode.h"
#include "app/sound_host.h"
#include "audio/live.h"
#include "audio/sink.h"
#include "audio/wav.h"
#include "dos/console.h"
#include "dos/seed_clock.h"
#include "game/game.h"
#include "store/file_store.h"
#include "term/term_host.h"
#include "window/window.h"

namespace {

constexpr const char* kVersion = "mudlex " MUDLEX_VERSION;

// Exit status when the game ran but its --wav or --record recording could not be written whole.
constexpr int kWavFailed = 3;

constexpr const char* kUsage =
    "usage: mudlex [--window [--cga]] [--ascii] [--cells wide|pairs|auto]\n"
    "              [--wav FILE] [--seed N] [--record FILE | --replay FILE|URL]\n"
    "              [--hall URL]\n"
    "       mudlex --hall URL --top\n"
    "       mudlex --replay FILE --export FILE.gif [--look vga|cga] [--aspect 4:3|square]\n"
    "       mudlex -h | --help | --version\n";

constexpr const char* kHelp =
    "Steer the MUDLEX with the arrow keys and eat the hearts without crossing your own path.\n"
    "\n"
    "options:\n"
    "  --window     play in a window of its own, as the PC's screen showed it (Alt+Enter: full\n"
    "               screen)\n"
    "  --cga        show the colour card's 8x8 cells in the window (and in --export) instead\n"
    "               of the VGA's 9x16 ones; the same as --look cga\n"
    "  --ascii      draw with plain ASCII characters instead of the PC's graphic symbols\n"
    "  --cells HOW  how the terminal shows the 40-column screens: wide (on the terminal's\n"
    "               double-width lines, one glyph a cell), pairs (two columns a cell), or\n"
    "               auto (wide where the terminal is found to have such lines; the default)\n"
    "  --wav FILE   write the speaker's sound to FILE as a WAV recording\n"
    "  --seed N     give the game the clock's answer N (0 to 2147483647) to seed its random\n"
    "               numbers: the same N, the same hearts in the same places\n"
    "  --record FILE  record the run into FILE as it goes (the keys, the clock, the table), to\n"
    "               be played back with --replay\n"
    "  --replay FILE  play a recorded run back at its pace, with its own table (mudlex.dat is\n"
    "               neither read nor written): Space pauses and goes on, + and - double or halve\n"
    "               the pace (1/8 to 16 times), Esc ends\n"
    "  --export FILE.gif  with --replay: draw the run into an animated GIF instead, at its pace\n"
    "               (a pause over 2 s shortened to 2 s), in the look --look names\n"
    "  --look HOW   vga (9x16 cells, the default) or cga (8x8), for the window and --export\n"
    "  --aspect HOW  the shape of the --export GIF: 4:3 as the PC's monitor showed it (720x540,\n"
    "               or 640x480 for cga; the default) or square (one pixel a frame pixel:\n"
    "               720x400, or 640x200)\n"
    "  --hall URL   send the run to the hall of fame at URL (such as http://127.0.0.1:8437)\n"
    "               once the game is over, and show the places it took; also MUDLEX_HALL=URL\n"
    "  --top        with --hall: print the hall's best 10 and exit\n"
    "               (--replay URL/api/runs/ID watches an entry of a hall)\n"
    "  -h, --help   show this help and exit\n"
    "  --version    show the version and exit\n"
    "\n"
    "The high-score table is kept in mudlex.dat in the current directory.\n";

struct Args {
    bool window = false; // a window instead of the terminal
    bool ascii = false;
    term::Cells cells = term::Cells::Auto; // the 40-column screens in the terminal
    std::string wav;                       // where to record the speaker, if anywhere
    app::RunMode mode;                     // recorded, replayed, or neither
    std::string gif;                       // --export: the replay drawn into this file
    std::int64_t seed = -1;                // --seed: the clock's answer; below 0 the clock's own
    bool cells_given = false, look_given = false; // --cells, and --cga or --look
    pixel::Look look = pixel::kDefaultLook;
    exporter::Aspect aspect = exporter::Aspect::FourThree; // --aspect: the GIF's shape
    bool aspect_given = false;
    std::string hall;                     // --hall or MUDLEX_HALL: the hall's address
    std::string hall_base;                // the address checked, once libcurl is loaded
    bool hall_given = false, top = false; // --hall itself; --top
};

int usage_error(const std::string& message) {
    std::fprintf(stderr, "mudlex: %s\n%s", message.c_str(), kUsage);
    return 2;
}

// The speaker's way out: live sound (loaded off the game's thread once the player turns sound
// on, or as the congratulations begin; without a device the game plays silently) and, when
// asked, a WAV recording, both fed from the same timeline.
struct Sound {
    audio::Tee tee;
    audio::WavSink wav;
    audio::LiveAudio live;
    std::string wav_path;
    bool asked = false; // the player turned sound on

    // Opens the recording before anything else starts, so a bad file name is reported plainly.
    bool open(const Args& args, dos::Millis now) {
        wav_path = args.wav;
        if (!wav_path.empty()) {
            if (!wav.open(wav_path, now)) {
                std::fprintf(stderr, "mudlex: %s\n", wav.error().c_str());
                return false;
            }
            tee.add(wav);
        }
        tee.add(live);
        return true;
    }
};

// The game on a started front end, through to its end. `finish` gives the front end back and
// answers the status of the signal that ended the run, if one did. `where` names the front end
// in the game's texts. `lost` names what the front end lost (a window's display), if anything.
template <class Finish, class Lost>
int play(dos::Host& front, game::FrontEnd where, Sound& sound, Args& args, dos::Millis origin,
         Finish finish, Lost lost) {
    store::FileStore files("mudlex.dat");
    // A fixed seed stands in for the wall clock under the recording, which holds it as any
    // clock's answer.
    dos::SeedClock seeded(front, args.seed);
    app::Wiring wiring(args.mode, seeded, sound.tee, files, origin, MUDLEX_VERSION);
    dos::Host& host = wiring.host();
    dos::Console con(host);
    game::Store& scores = wiring.store();
    game::Config config;
    config.front_end = where;
    config.on_options = [&sound](bool sound_on) {
        sound.asked = sound.asked || sound_on;
        if (sound_on) sound.live.start();
    };
    // With sound off the congratulations still sound their last note through the sliding and
    // falling letters, as the PC's speaker did; the wipe before it gives the module time to
    // load. Starting it twice does nothing.
    config.on_congratulations = [&sound] { sound.live.start(); };
    game::Mudlex game(con, scores, config);
    int status = game.main();
    // The front end is given back before the recording's exit line is written: only then does
    // it know whether a signal, a hang-up or a lost display ended the run (the window's
    // farewell screen waits for a key), and the line holds the status the program ends with.
    int signal_status = finish(con.screen());
    const int run_status = wiring.run_status(status, signal_status);
    bool recorded = wiring.end_recording(run_status);
    sound.tee.finish(wiring.sound_now());
    // What is left once the front end is given back: the score file's trouble on stderr, then
    // the status of the run (a quit signal's first, then an incomplete recording's, then the
    // game's own, or for a replay the recorded run's when a signal ended it).
    if (!game.file_error().empty()) std::fprintf(stderr, "mudlex: %s\n", game.file_error().c_str());
    if (std::string note = wiring.replay_note(status); !note.empty())
        std::fprintf(stderr, "mudlex: %s: %s\n", args.mode.replay_path.c_str(), note.c_str());
    if (const std::string gone = lost(); !gone.empty())
        std::fprintf(stderr, "mudlex: %s\n", gone.c_str());
    // Sound the player asked for and did not hear is said once, with where to look.
    if (const std::string silence = sound.asked ? sound.live.silence() : ""; !silence.empty())
        std::fprintf(stderr, "mudlex: sound was on, but none was played: %s. %s\n", silence.c_str(),
                     sound.live.silence_hint().c_str());
    if (!recorded) {
        std::fprintf(stderr, "mudlex: the run's recording is incomplete: %s\n",
                     args.mode.file.error().c_str());
    }
    const bool wav_failed = !sound.wav_path.empty() && !sound.wav.ok();
    if (wav_failed)
        std::fprintf(stderr, "mudlex: the recording %s is incomplete: %s\n", sound.wav_path.c_str(),
                     sound.wav.error().c_str());
    // The run goes to the hall last, the terminal given back and the farewell on it; a run a
    // signal ended is the player leaving, and is not sent.
    if (!args.hall_base.empty() && signal_status == 0)
        app::send_run(args.hall_base, args.mode.memory.text, args.ascii, game.name != nullptr);
    if (signal_status != 0) return signal_status;
    return !recorded || wav_failed ? kWavFailed : run_status;
}

// ---- the window ---------------------------------------------------------------------------

using WindowPtr = std::unique_ptr<window::Window, window::WindowDestroy>;

// The window from the SDL module, or null after saying on stderr why there is none.
WindowPtr open_window(const window::WindowOptions& options) {
    std::string error;
    void* module = audio::open_sdl_module(error);
    if (module == nullptr) {
        std::fprintf(stderr, "mudlex: cannot load the window: %s\n", error.c_str());
        return {nullptr, nullptr};
    }
    auto create = reinterpret_cast<window::WindowCreate>(::dlsym(module, window::kWindowCreate));
    auto destroy = reinterpret_cast<window::WindowDestroy>(::dlsym(module, window::kWindowDestroy));
    if (create == nullptr || destroy == nullptr) {
        std::fprintf(stderr, "mudlex: cannot load the window: the SDL module has no window\n");
        return {nullptr, nullptr};
    }
    WindowPtr win(create(options, &error), destroy);
    if (!win) std::fprintf(stderr, "mudlex: %s\n", error.c_str());
    return win;
}

// The game in a window. Standard input and output play no part: started from a desktop menu
// they are no terminal. Sound reaches the audio output through the forwarding host.
int run_window(Args& args) {
    // The display is checked first: without one nothing else starts.
    WindowPtr win = open_window({.cga = args.look == pixel::Look::Cga});
    if (!win) return 2;

    Sound sound;
    dos::Millis origin = args.mode.origin(*win);
    if (!sound.open(args, origin)) return 2;
    return play(
        *win, game::FrontEnd::Window, sound, args, origin,
        [&win](const dos::Screen& last) {
            win->finish(last);
            return win->quit_signal();
        },
        [&win] { return win->lost_display(); });
}

} // namespace

int main(int argc, char** argv) {
    // A file grown past its size limit fails with an error that the score file and the
    // recording report, instead of ending the program.
    std::signal(SIGXFSZ, SIG_IGN);
    Args args;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::printf("%s%s%s\n", kUsage, kHelp, audio::live_output_hint());
            return 0;
        }
        if (arg == "--version") {
            std::printf("%s\n", kVersion);
            return 0;
        }
        if (arg == "--window") {
            args.window = true;
        } else if (arg == "--ascii") {
            args.ascii = true;
        } else if (arg == "--cells") {
            std::string_view how = i + 1 < argc ? std::string_view(argv[i + 1]) : "";
            if (how == "wide")
                args.cells = term::Cells::Wide;
            else if (how == "pairs")
                args.cells = term::Cells::Pairs;
            else if (how == "auto")
                args.cells = term::Cells::Auto;
            else
                return usage_error("--cells needs wide, pairs or auto");
            args.cells_given = true;
            ++i;
        } else if (arg == "--wav") {
            if (i + 1 >= argc) return usage_error("--wav needs a file name");
            args.wav = argv[++i];
        } else if (arg == "--record" || arg == "--replay") {
            if (i + 1 >= argc) return usage_error(std::string(arg) + " needs a file name");
            (arg == "--record" ? args.mode.record_path : args.mode.replay_path) = argv[++i];
        } else if (arg == "--seed") {
            std::string_view n = i + 1 < argc ? std::string_view(argv[i + 1]) : "";
            std::int64_t value = 0;
            bool digits = !n.empty() && n.size() <= 10 &&
                          n.find_first_not_of("0123456789") == std::string_view::npos;
            if (digits)
                for (char c : n) value = value * 10 + (c - '0');
            if (!digits || value > 2147483647)
                return usage_error("--seed needs a whole number from 0 to 2147483647");
            args.seed = value;
            ++i;
        } else if (arg == "--export") {
            if (i + 1 >= argc) return usage_error("--export needs a file name");
            args.gif = argv[++i];
        } else if (arg == "--cga") {
            args.look = pixel::Look::Cga;
            args.look_given = true;
        } else if (arg == "--look") {
            args.look_given = true;
            std::string_view how = i + 1 < argc ? argv[++i] : "";
            if (how != "vga" && how != "cga") return usage_error("--look is vga or cga");
            args.look = how == "vga" ? pixel::Look::Vga : pixel::Look::Cga;
        } else if (arg == "--aspect") {
            args.aspect_given = true;
            std::string_view how = i + 1 < argc ? argv[++i] : "";
            if (how != "4:3" && how != "square") return usage_error("--aspect is 4:3 or square");
            args.aspect = how == "4:3" ? exporter::Aspect::FourThree : exporter::Aspect::Square;
        } else if (arg == "--hall") {
            if (i + 1 >= argc) return usage_error("--hall needs the hall's address");
            args.hall = argv[++i];
            args.hall_given = true;
        } else if (arg == "--top") {
            args.top = true;
        } else {
            return usage_error("unknown option '" + std::string(arg) + "'");
        }
    }
    if (args.mode.recording_run() && args.mode.replay_run())
        return usage_error("--record and --replay go one at a time");
    if (args.seed >= 0 && args.mode.replay_run())
        return usage_error("--seed starts a new run: a replay has the recorded one's");
    if (!args.gif.empty() && !args.mode.replay_run())
        return usage_error("--export draws a recording: it goes with --replay");
    // An option that would do nothing where the run goes is refused rather than ignored.
    const bool terminal = args.gif.empty() && !args.window;
    if (args.look_given && terminal)
        return usage_error("--cga and --look draw the window or --export; the terminal draws "
                           "with its own font");
    if (args.aspect_given && args.gif.empty())
        return usage_error("--aspect shapes the --export GIF; the window is always 4:3");
    if (!terminal && (args.ascii || args.cells_given))
        return usage_error(std::string(args.ascii ? "--ascii" : "--cells") +
                           " is for the terminal; the window and --export draw the PC's own "
                           "glyphs");
    if (!args.gif.empty() && (args.window || !args.wav.empty()))
        return usage_error(std::string(args.window ? "--window" : "--wav") +
                           " does nothing with --export, which only draws the GIF");
    // The hall: the option, or else the environment's for a game played here.
    if (const char* env = std::getenv("MUDLEX_HALL");
        !args.hall_given && env && *env && !args.mode.replay_run())
        args.hall = env;
    if (args.top && args.hall.empty()) return usage_error("--top lists a hall: give --hall URL");
    if (args.hall_given && args.mode.replay_run())
        return usage_error("--hall sends a game played here; a replay is not sent");
    if (!args.hall.empty()) {
        if (!app::open_hall(args.hall, args.hall_base)) return 2;
        if (args.top) return app::print_top(args.hall_base, args.ascii);
        args.mode.in_memory = true;
    }
    if (!args.mode.prepare()) return 2;
    if (!args.gif.empty())
        return app::export_run(std::move(*args.mode.recording), args.mode.replay_path, args.gif,
                               {args.look, args.aspect});
    if (args.window) return run_window(args);
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        std::fprintf(stderr, "mudlex: standard input and output must be a terminal\n");
        return 2;
    }

    // A write to a closed pipe fails with an error too, instead of ending the program with the
    // terminal raw.
    std::signal(SIGPIPE, SIG_IGN);
    term::TermHost host(term::Options{.ascii = args.ascii, .cells = args.cells});

    Sound sound;
    dos::Millis origin = args.mode.origin(host);
    if (!sound.open(args, origin)) return 2;
    std::string error;
    if (!host.start(error)) {
        std::fprintf(stderr, "mudlex: %s\n", error.c_str());
        return 2;
    }
    return play(
        host, game::FrontEnd::Terminal, sound, args, origin,
        [&host](const dos::Screen& last) { return host.finish(last); },
        [] { return std::string(); });
}
