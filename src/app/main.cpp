// mudlex's entry point: the command-line options, and the terminal host wired to the game.
#include <cstdio>
#include <string>
#include <string_view>

#include <unistd.h>


#include "audio/live.h"
#include "audio/sink.h"
#include "audio/wav.h"
#include "dos/console.h"
#include "game/game.h"
#include "store/file_store.h"
#include "term/term_host.h"

namespace {

constexpr const char* kVersion = "mudlex " MUDLEX_VERSION;

// Exit status when the game ran but its --wav recording could not be written whole.
constexpr int kWavFailed = 3;

constexpr const char* kUsage = "usage: mudlex [--ascii] [--wav FILE]\n"
                               "       mudlex --help | --version\n";

constexpr const char* kHelp =
    "Steer the MUDLEX with the arrow keys and eat the hearts without crossing your own path.\n"
    "\n"
    "options:\n"
    "  --ascii      draw with plain ASCII characters instead of the PC's graphic symbols\n"
    "  --wav FILE   write the speaker's sound to FILE as a WAV recording\n"
    "  --help       show this help and exit\n"
    "  --version    show the version and exit\n"
    "\n"
    "The high-score table is kept in mudlex.dat in the current directory.\n";

struct Args {
    bool ascii = false;
    std::string wav; // where to record the speaker, if anywhere
};

int usage_error(const std::string& message) {
    std::fprintf(stderr, "mudlex: %s\n%s", message.c_str(), kUsage);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    Args args;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--help") {
            std::printf("%s%s%s\n", kUsage, kHelp, audio::live_output_hint());
            return 0;
        }
        if (arg == "--version") {
            std::printf("%s\n", kVersion);
            return 0;
        }
        if (arg == "--ascii") {
            args.ascii = true;
        } else if (arg == "--wav") {
            if (i + 1 >= argc) return usage_error("--wav needs a file name");
            args.wav = argv[++i];
        } else {
            return usage_error("unknown option '" + std::string(arg) + "'");
        }
    }
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        std::fprintf(stderr, "mudlex: standard input and output must be a terminal\n");
        return 2;
    }

    term::TermHost host(term::Options{.ascii = args.ascii});

    // Sound goes to the speaker and, when asked, to a WAV file, both from the same timeline.
    // Both are opened before the terminal is taken, so a bad file name is reported plainly.
    audio::Tee sound;
    audio::WavSink wav;
    if (!args.wav.empty()) {
        if (!wav.open(args.wav, host.now())) {
            std::fprintf(stderr, "mudlex: %s\n", wav.error().c_str());
            return 2;
        }
        sound.add(wav);
    }
    // Live sound is loaded only once the player turns it on, off the game's thread; without a
    // device the game plays silently.
    audio::LiveAudio live;
    sound.add(live);
    host.set_speaker_sink([&sound](const dos::SpeakerEvent& e) { sound.speaker(e); });

    std::string error;
    if (!host.start(error)) {
        std::fprintf(stderr, "mudlex: %s\n", error.c_str());
        return 2;
    }
    dos::Console con(host);
    store::FileStore scores("mudlex.dat");
    game::Config config;
    config.on_options = [&live](bool sound_on) {
        if (sound_on) live.start();
    };
    game::Mudlex game(con, scores, config);
    int status = game.main();
    int signal_status = host.finish(con.screen());
    sound.finish(host.now());
    if (!game.file_error().empty()) std::fprintf(stderr, "mudlex: %s\n", game.file_error().c_str());
    if (signal_status != 0) return signal_status;
    if (!args.wav.empty() && !wav.ok()) {
        std::fprintf(stderr, "mudlex: the recording %s is incomplete: %s\n", args.wav.c_str(),
                     wav.error().c_str());
        return kWavFailed;
    }
    return status;
}
