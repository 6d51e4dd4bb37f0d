// mudlex's entry point: the command-line options, and the terminal host wired to the game.
#include <cstdio>
#include <string>
#include <string_view>

#include <unistd.h>

#include "dos/console.h"
#include "game/game.h"
#include "term/term_host.h"

namespace {

constexpr const char* kVersion = "mudlex 1.03";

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
    std::string wav; // reserved for the sound recorder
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
            std::printf("%s%s", kUsage, kHelp);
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
    std::string error;
    if (!host.start(error)) {
        std::fprintf(stderr, "mudlex: %s\n", error.c_str());
        return 2;
    }
    dos::Console con(host);
    game::Mudlex game(con);
    int status = game.main();
    int signal_status = host.finish(con.screen());
    if (!game.file_error().empty()) std::fprintf(stderr, "mudlex: %s\n", game.file_error().c_str());
    return signal_status != 0 ? signal_status : status;
}
