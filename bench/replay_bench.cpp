// What recording costs and what an export takes: a game of 300 moves played on the virtual host
// plainly and through the recording host and store (the difference is the recording's CPU), the
// recording's bytes a move and its share link's length (its link text deflated raw, in
// base64url, as the page makes it), the share link of games of 300 and 1,200 moves made and
// read, its characters a move beside what the moves hold, and the export into a GIF of a run of
// five minutes, of a game of 300 moves, and of a recording of a million keys that are nearly all
// bumps against a wall (each a beep and a pause that change no pixel).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <unistd.h>
#include <zlib.h>

#include "dos/console.h"
#include "dos/keys.h"
#include "dos/virtual_host.h"
#include "export/export.h"
#include "game/game.h"
#include "replay/link.h"
#include "replay/recorder.h"
#include "replay/recording.h"
#include "store/memory_store.h"

namespace {

// The title, sound on at speed 2, then `moves` arrows some 120 to 480 ms apart: back and
// forth across the lower half of the field row by row from the start (so the trail is never
// crossed, and hearts are met on the way), then bumps against the bottom wall until the moves
// run out; Esc at the end.
void script(dos::VirtualHost& host, int moves) {
    dos::Millis t = 1000;
    host.key_at(t, 'k');
    host.line_at(t += 700, "1");
    host.line_at(t += 400, "2");
    t += 1500; // the field is shaded
    int x = 20, y = 12, dir = dos::scan::kRight;
    std::uint32_t think = 12345; // a player's pace, the same in every run
    auto press = [&](int scan) {
        think = think * 1103515245u + 12345u;
        host.key_at(t += 120 + static_cast<dos::Millis>((think >> 16) % 361), 0);
        host.key_at(t, scan);
    };
    for (int done = 0; done < moves; ++done) {
        bool at_end = dir == dos::scan::kRight ? x == 39 : x == 2;
        if (!at_end) {
            press(dir);
            x += dir == dos::scan::kRight ? 1 : -1;
        } else {
            press(dos::scan::kDown); // at the bottom: a bump
            if (y < 23) {
                ++y;
                dir = dir == dos::scan::kRight ? dos::scan::kLeft : dos::scan::kRight;
            }
        }
    }
    host.key_at(t += 500, 27);
}

// The title, sound on at speed 2, ten steps up to the top wall, then the Up arrow held against
// it, a key repeat of some 60 to 140 ms, until the run has `keys` key codes in all; Esc at the
// end. A million keys make a recording just under the largest one read (kMaxRecordingBytes).
void bump_script(dos::VirtualHost& host, int keys) {
    dos::Millis t = 1000;
    host.key_at(t, 'k');
    host.line_at(t += 700, "1");
    host.line_at(t += 400, "2");
    t += 1500;
    std::uint32_t think = 12345;
    for (int arrows = (keys - 6) / 2, done = 0; done < arrows; ++done) {
        think = think * 1103515245u + 12345u;
        host.key_at(t += 60 + static_cast<dos::Millis>((think >> 16) % 81), 0);
        host.key_at(t, dos::scan::kUp);
    }
    host.key_at(t += 500, 27);
}

std::string recorded_run(const std::function<void(dos::VirtualHost&)>& play,
                         dos::Millis* length = nullptr) {
    dos::VirtualHost host;
    replay::StringSink sink;
    replay::RecordingHost rec(host, sink, "bench");
    store::MemoryStore memory;
    replay::RecordingStore store(memory, rec);
    dos::Console con(rec);
    game::Mudlex game(con, store);
    play(host);
    int status = game.main();
    rec.exit(status);
    if (length) *length = rec.now();
    // The run is the one described: the game was still on when Esc came.
    if (status != 0) std::abort();
    return sink.text;
}

std::string recorded_run(int moves, dos::Millis* length = nullptr) {
    return recorded_run([moves](dos::VirtualHost& host) { script(host, moves); }, length);
}

std::size_t deflated_raw(const std::string& text, int level = Z_BEST_COMPRESSION) {
    z_stream z{};
    deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, text.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    std::size_t n = z.total_out;
    deflateEnd(&z);
    return n;
}

// The characters of "#replay=" and `deflated` bytes in base64url without padding.
double link_chars(std::size_t deflated) {
    return static_cast<double>(8 + (deflated * 4 + 2) / 3);
}

void BM_GamePlain(benchmark::State& state) {
    const int moves = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        dos::VirtualHost host;
        store::MemoryStore memory;
        dos::Console con(host);
        game::Mudlex game(con, memory);
        script(host, moves);
        state.ResumeTiming();
        benchmark::DoNotOptimize(game.main());
    }
}
BENCHMARK(BM_GamePlain)->Arg(300)->Unit(benchmark::kMillisecond);

void BM_GameRecorded(benchmark::State& state) {
    const int moves = static_cast<int>(state.range(0));
    std::string text;
    for (auto _ : state) text = recorded_run(moves);
    // The share link: "#replay=" and the link's text deflated, in base64url without padding.
    std::size_t deflated = deflated_raw(replay::to_link_text(text));
    state.counters["bytes"] = static_cast<double>(text.size());
    state.counters["bytes_per_move"] = static_cast<double>(text.size()) / moves;
    state.counters["deflated"] = static_cast<double>(deflated);
    state.counters["link_chars"] = link_chars(deflated);
}
BENCHMARK(BM_GameRecorded)->Arg(300)->Unit(benchmark::kMillisecond);

// What a run's moves hold, in base64url characters a move: the empirical entropy of the
// steps between moves (in ms) and of each move's arrow given the one before, as a coder that
// knew both distributions would write them. The floor no link of these moves goes below.
double held_chars_per_move(const std::string& text) {
    const replay::Parsed parsed = replay::parse(text);
    if (!parsed.recording) std::abort();
    const auto& events = parsed.recording->events;
    std::map<std::int64_t, int> steps;
    std::map<std::pair<std::int64_t, std::int64_t>, int> turns;
    std::map<std::int64_t, int> from;
    std::int64_t before = 0, arrow = -1;
    int moves = 0;
    for (std::size_t i = 0; i + 1 < events.size(); ++i) {
        const auto& e = events[i];
        if (e.kind == replay::Kind::Key && e.value == 0 && events[i + 1].at == e.at) {
            ++steps[e.at - before];
            ++turns[{arrow, events[i + 1].value}];
            ++from[arrow];
            arrow = events[i + 1].value;
            ++moves;
            ++i;
        }
        before = events[i].at;
    }
    double bits = 0;
    for (auto [step, n] : steps) bits -= n * std::log2(static_cast<double>(n) / moves);
    for (auto [turn, n] : turns) bits -= n * std::log2(static_cast<double>(n) / from[turn.first]);
    return bits / 6 / moves;
}

// The share link of a game of `moves` moves: made (the link text, deflated as the browser's
// CompressionStream does it, zlib's default level) and read back, as the page does. Beside it:
// the same at zlib's best level (the hall's), and what the run's moves hold.
void BM_ShareLink(benchmark::State& state) {
    const int moves = static_cast<int>(state.range(0));
    const std::string text = recorded_run(moves);
    std::size_t deflated = 0;
    for (auto _ : state) {
        const std::string link = replay::to_link_text(text);
        deflated = deflated_raw(link, Z_DEFAULT_COMPRESSION);
        benchmark::DoNotOptimize(replay::read_link(link));
    }
    const std::size_t best = deflated_raw(replay::to_link_text(text));
    state.counters["link_chars"] = link_chars(deflated);
    state.counters["link_chars_per_move"] = link_chars(deflated) / moves;
    state.counters["best_chars_per_move"] = link_chars(best) / moves;
    state.counters["held_chars_per_move"] = held_chars_per_move(text);
}
BENCHMARK(BM_ShareLink)->Arg(300)->Arg(1200)->Unit(benchmark::kMillisecond);

void BM_ExportFiveMinutes(benchmark::State& state) {
    dos::Millis length = 0;
    const std::string text = recorded_run(1000, &length); // 1000 moves of 300 ms: 5 minutes
    const auto path = std::filesystem::temp_directory_path() /
                      ("mudlex-bench-" + std::to_string(::getpid()) + ".gif");
    exporter::Exported done;
    for (auto _ : state) {
        done = exporter::export_gif(*replay::parse(text).recording, path.string(),
                                    static_cast<pixel::Look>(state.range(0)));
        if (!done.ok) state.SkipWithError(done.error.c_str());
    }
    state.counters["run_s"] = static_cast<double>(length) / 1000.0;
    state.counters["frames"] = done.frames;
    state.counters["gif_bytes"] = static_cast<double>(std::filesystem::file_size(path));
    std::filesystem::remove(path);
}
BENCHMARK(BM_ExportFiveMinutes)
    ->Arg(static_cast<int>(pixel::Look::Vga))
    ->Arg(static_cast<int>(pixel::Look::Cga))
    ->Unit(benchmark::kMillisecond);

// The export of one recording in the VGA's look, its parse included, with what it holds.
void export_recording(benchmark::State& state, const std::string& text, dos::Millis length) {
    const auto path = std::filesystem::temp_directory_path() /
                      ("mudlex-bench-" + std::to_string(::getpid()) + ".gif");
    exporter::Exported done;
    for (auto _ : state) {
        done =
            exporter::export_gif(*replay::parse(text).recording, path.string(), pixel::Look::Vga);
        if (!done.ok) state.SkipWithError(done.error.c_str());
    }
    state.counters["recording_bytes"] = static_cast<double>(text.size());
    state.counters["run_s"] = static_cast<double>(length) / 1000.0;
    state.counters["frames"] = done.frames;
    state.counters["gif_bytes"] = static_cast<double>(std::filesystem::file_size(path));
    std::filesystem::remove(path);
}

// An ordinary game: 300 moves, of which some 20 bump.
void BM_ExportGame(benchmark::State& state) {
    dos::Millis length = 0;
    const std::string text = recorded_run(static_cast<int>(state.range(0)), &length);
    export_recording(state, text, length);
}
BENCHMARK(BM_ExportGame)->Arg(300)->Unit(benchmark::kMillisecond);

// A recording of `keys` key codes, all but a few of them bumps.
void BM_ExportBumps(benchmark::State& state) {
    const int keys = static_cast<int>(state.range(0));
    dos::Millis length = 0;
    const std::string text =
        recorded_run([keys](dos::VirtualHost& host) { bump_script(host, keys); }, &length);
    // The recording is one that a replay reads.
    if (text.size() > replay::kMaxRecordingBytes) std::abort();
    state.counters["keys"] = keys;
    export_recording(state, text, length);
}
BENCHMARK(BM_ExportBumps)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
