// The page's runs played natively, for the browser tests to compare against: a scenario on the
// virtual host and a memory store, printed as JSON: the keys typed at each wait for a key, the
// frames the pixel renderer makes of the screen shown there (one per blink phase that differs),
// the last screen, the stored bytes, the file error and the speaker's tunes rendered alone.
//
//   native_frames whole SEED    sound on, a bump, Alt+D, five hearts, a new high score, a name
//                               with a Backspace, a key the high-score screen ignores, Esc
//   native_frames quota SEED    sound off, a stored table of zeros that cannot be replaced, one
//                               heart, a name, Esc: keys a touch screen gives
//   native_frames tabs SEED NAME sound off, a stored table of zeros, one heart, NAME, Esc
//   native_frames link FILE      FILE holds a share link's text: what the native reader says
//                                of it ({"error": ""} when it reads)
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <queue>
#include <string>
#include <string_view>
#include <vector>

#include "audio/renderer.h"
#include "dos/console.h"
#include "dos/keys.h"
#include "dos/virtual_host.h"
#include "game/game.h"
#include "pixel/palette.h"
#include "pixel/render.h"
#include "replay/link.h"
#include "store/memory_store.h"

namespace {

// ---- output ---------------------------------------------------------------------------------

std::string base64(std::string_view bytes) {
    static constexpr char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 |
                           static_cast<unsigned char>(bytes[i + 1]) << 8 |
                           static_cast<unsigned char>(bytes[i + 2]);
        for (int s = 18; s >= 0; s -= 6) out.push_back(kDigits[(v >> s) & 63]);
    }
    if (i < bytes.size()) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out.push_back(kDigits[(v >> 18) & 63]);
        out.push_back(kDigits[(v >> 12) & 63]);
        out.push_back(i + 1 < bytes.size() ? kDigits[(v >> 6) & 63] : '=');
        out.push_back('=');
    }
    return out;
}

std::string quoted(std::string_view s) {
    std::string out = "\"";
    for (char c : s) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", u);
            out += buf;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// Every distinct frame of the screen over the blink phases, as base64 of the colour numbers.
std::string frames_json(const dos::Screen& screen) {
    std::vector<std::string> seen;
    int width = 0;
    for (bool cursor : {true, false}) {
        for (bool blink : {true, false}) {
            const pixel::Frame f = pixel::render(screen, {cursor, blink}, pixel::kDefaultLook);
            width = f.width;
            std::string pixels(f.pixels.begin(), f.pixels.end());
            bool known = false;
            for (const auto& s : seen) known = known || s == pixels;
            if (!known) seen.push_back(std::move(pixels));
        }
    }
    std::string out = "{\"width\":" + std::to_string(width) + ",\"frames\":[";
    for (std::size_t i = 0; i < seen.size(); ++i)
        out += (i ? ",\"" : "\"") + base64(seen[i]) + "\"";
    return out + "]}";
}

// ---- the player -------------------------------------------------------------------------------

bool row_has(const dos::Screen& s, int y, std::string_view text) {
    return s.row_cp437(y).find(text) != std::string::npos;
}

using Keys = std::vector<int>;

// Breadth-first search over the cells off the trail: the first step of a shortest way to the
// heart, or 0 when the trail shuts it in.
int first_step_to_heart(const game::Mudlex& g) {
    struct Dir {
        int scan, dx, dy;
    };
    constexpr Dir kDirs[] = {{dos::scan::kUp, 0, -1},
                             {dos::scan::kLeft, -1, 0},
                             {dos::scan::kRight, 1, 0},
                             {dos::scan::kDown, 0, 1}};
    std::array<std::array<int, 30>, 41> first{}; // the first step that reached each cell
    std::queue<std::pair<int, int>> todo;
    first[static_cast<std::size_t>(g.x)][static_cast<std::size_t>(g.y)] = -1;
    todo.push({g.x, g.y});
    while (!todo.empty()) {
        auto [cx, cy] = todo.front();
        todo.pop();
        if (cx == g.rx && cy == g.ry)
            return first[static_cast<std::size_t>(cx)][static_cast<std::size_t>(cy)];
        for (const Dir& d : kDirs) {
            const int nx = cx + d.dx, ny = cy + d.dy;
            if (nx < 2 || nx > 39 || ny < 2 || ny > 23) continue;
            auto& f = first[static_cast<std::size_t>(nx)][static_cast<std::size_t>(ny)];
            if (f != 0 || g.array[static_cast<std::size_t>(nx)][static_cast<std::size_t>(ny)] == 1)
                continue;
            const int from = first[static_cast<std::size_t>(cx)][static_cast<std::size_t>(cy)];
            f = from == -1 ? d.scan : from;
            todo.push({nx, ny});
        }
    }
    return 0;
}

// What a scenario's player types, one key (one or two codes) at each wait.
struct Scenario {
    std::string options;      // the two answers, each ended by Enter
    int hearts = 0;           // hearts to eat before running into the trail
    std::string name;         // typed at the name entry, then Backspace and Enter
    bool bump_first = false;  // a bump (x) and Alt+D first in play
    int title_key = 'k';      // the key that leaves the title screen
    bool ignored_key = false; // a key the high-score screen ignores, before Esc
    std::queue<Keys> typing;  // keys still to type, one a wait
    bool bumped = false;      // the bump and Alt+D are done
    bool ignored = false;     // the high-score screen was given a key it ignores
    int back = 0;             // the step that turns back onto the trail

    Keys next(const game::Mudlex& g, const dos::Screen& s) {
        if (!typing.empty()) {
            Keys k = typing.front();
            typing.pop();
            return k;
        }
        if (s.cols() == 80 && row_has(s, 24, "Press any key")) return {title_key};
        if (s.cols() == 40 && row_has(s, 6, "Sound On or Off") && s.cursor_visible()) {
            for (char c : options) typing.push({c == '\n' ? dos::key::kEnter : c});
            return next(g, s);
        }
        if (s.cols() == 40 && row_has(s, 10, "Enter your cool name:-") && s.cursor_visible()) {
            for (char c : name) typing.push({static_cast<unsigned char>(c)});
            typing.push({'x'});
            typing.push({dos::key::kBackspace});
            typing.push({dos::key::kEnter});
            return next(g, s);
        }
        if (s.cols() == 40 && row_has(s, 12, "You lost the game")) return {'x'};
        if (s.cols() == 40 && row_has(s, 19, "Hit Space for New game")) {
            if (ignored_key && !ignored) {
                ignored = true;
                return {'q'};
            }
            return {dos::key::kEsc};
        }
        if (s.cols() != 40 || !row_has(s, 25, "SCORE:")) return {};
        if (bump_first && !bumped) {
            bumped = true;
            typing.push({dos::key::kExtended, dos::alt_scan('d')}); // then a new field
            return {'x'};
        }
        if (g.scount - 1 >= hearts) {
            if (back != 0) return {dos::key::kExtended, back};
            // One step to a cell off the heart, then back onto the trail.
            const std::pair<int, int> steps[] = {{dos::scan::kUp, dos::scan::kDown},
                                                 {dos::scan::kDown, dos::scan::kUp},
                                                 {dos::scan::kLeft, dos::scan::kRight},
                                                 {dos::scan::kRight, dos::scan::kLeft}};
            for (auto [go, ret] : steps) {
                const int nx = g.x + (go == dos::scan::kLeft    ? -1
                                      : go == dos::scan::kRight ? 1
                                                                : 0);
                const int ny = g.y + (go == dos::scan::kUp ? -1 : go == dos::scan::kDown ? 1 : 0);
                if (nx < 2 || nx > 39 || ny < 2 || ny > 23 || (nx == g.rx && ny == g.ry)) continue;
                back = ret;
                return {dos::key::kExtended, go};
            }
        }
        const int dir = first_step_to_heart(g);
        if (dir == 0) return {dos::key::kSpace}; // shut in: a new field
        return {dos::key::kExtended, dir};
    }
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 3 && !(argc == 4 && std::string_view(argv[1]) == "tabs")) {
        std::fprintf(stderr,
                     "usage: native_frames whole|quota SEED | tabs SEED NAME | link FILE\n");
        return 2;
    }
    const std::string_view which = argv[1];
    if (which == "link") {
        std::ifstream in(argv[2], std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
        std::printf("{\"error\":%s}\n", quoted(replay::read_link(text).error).c_str());
        return 0;
    }
    const auto seed = static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10));

    Scenario player;
    store::MemoryStore scores;
    std::string preload;
    if (which == "whole") {
        player.options = "1\n1\n";
        player.hearts = 5;
        player.name = "Web";
        player.bump_first = true;
        player.ignored_key = true;
    } else if (which == "quota") {
        player.options = "0\n1\n";
        player.hearts = 1;
        player.name = "Phone";
        player.title_key = dos::key::kSpace; // the touch screen's Space button
        preload = "Nobody\r\n0\r\nNobody\r\n0\r\nNobody\r\n0\r\nNobody\r\n";
        scores.bytes = preload;
        // The page's words for a full storage.
        scores.replace_error =
            "the browser's storage is full or turned off (as in private browsing)";
    } else if (which == "tabs") {
        player.options = "0\n1\n";
        player.hearts = 1;
        player.name = argc == 4 ? argv[3] : "Tab";
        preload = "Nobody\r\n0\r\nNobody\r\n0\r\nNobody\r\n0\r\nNobody\r\n";
        scores.bytes = preload;
    } else {
        std::fprintf(stderr, "native_frames: unknown scenario '%s'\n", argv[1]);
        return 2;
    }

    dos::VirtualHost host;
    dos::Console con(host);
    game::Config config;
    config.front_end = game::FrontEnd::Page; // the page's own texts
    config.seed = seed;
    game::Mudlex game(con, scores, config);

    std::string steps;
    host.on_idle = [&](dos::VirtualHost& h) {
        Keys keys = player.next(game, con.screen());
        if (keys.empty()) return; // a screen the player does not know: input ends
        std::string codes;
        for (int k : keys) {
            h.key(k);
            codes += (codes.empty() ? "" : ",") + std::to_string(k);
        }
        if (!steps.empty()) steps += ",\n";
        steps += "{\"keys\":[" + codes + "],\"screen\":" + frames_json(h.presented()) + "}";
    };
    const int status = game.main();

    // The tunes: each from a change that starts a tone to the change that ends it, rendered
    // alone, a few milliseconds of silence around it.
    std::string tunes;
    const auto& timeline = host.timeline();
    for (std::size_t i = 0; i < timeline.size();) {
        if (timeline[i].hz == 0) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < timeline.size() && timeline[j].hz != 0) ++j;
        if (j == timeline.size()) break; // never ended: not a whole tune
        constexpr dos::Millis kLead = 10;
        std::vector<dos::SpeakerEvent> tune;
        std::string events;
        for (std::size_t k = i; k <= j; ++k) {
            tune.push_back({timeline[k].at - timeline[i].at + kLead, timeline[k].hz});
            events += (events.empty() ? "[" : ",[") + std::to_string(tune.back().at - kLead) + "," +
                      std::to_string(timeline[k].hz) + "]";
        }
        const std::vector<audio::Sample> samples = audio::render(tune, tune.back().at + kLead);
        std::string bytes;
        for (audio::Sample s : samples) {
            bytes.push_back(static_cast<char>(static_cast<std::uint16_t>(s) & 0xFF));
            bytes.push_back(static_cast<char>(static_cast<std::uint16_t>(s) >> 8));
        }
        if (!tunes.empty()) tunes += ",\n";
        tunes += "{\"events\":[" + events + "],\"samples\":\"" + base64(bytes) + "\"}";
        i = j + 1;
    }

    std::string palette;
    for (const pixel::Rgb& c : pixel::kPalette) {
        palette += (palette.empty() ? "[" : ",[") + std::to_string(c.r) + "," +
                   std::to_string(c.g) + "," + std::to_string(c.b) + "]";
    }

    std::printf("{\"scenario\":%s,\"seed\":%u,\"exit\":%d,\n", quoted(which).c_str(), seed, status);
    std::printf("\"palette\":[%s],\n", palette.c_str());
    std::printf("\"preload\":%s,\n", preload.empty() ? "null" : quoted(base64(preload)).c_str());
    std::printf("\"stored\":%s,\n", scores.bytes ? quoted(base64(*scores.bytes)).c_str() : "null");
    std::printf("\"file_error\":%s,\n", quoted(game.file_error()).c_str());
    std::printf("\"steps\":[\n%s],\n", steps.c_str());
    std::printf("\"last\":%s,\n", frames_json(con.screen()).c_str());
    std::printf("\"tunes\":[\n%s]}\n", tunes.c_str());
    return 0;
}
