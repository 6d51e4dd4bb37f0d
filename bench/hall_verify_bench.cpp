// What verifying a run costs: a game of 300 moves played plainly on the virtual host (the
// core's own cost), the same run's recording verified by the hall (read, replayed headless, its
// games taken), and a run the scripted player played to a score; a move each. The goals: under
// 1 ms for a run of 300 moves, within 1.2 times the core's cost a move.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "dos/console.h"
#include "dos/keys.h"
#include "dos/virtual_host.h"
#include "game/game.h"
#include "hall/verify.h"
#include "replay/recorder.h"
#include "replay/recording.h"
#include "run_maker.h"
#include "store/memory_store.h"

namespace {

// The title, sound on at speed 2, then `moves` arrows some 120 to 480 ms apart: back and forth
// across the lower half of the field row by row (so the trail is never crossed, and hearts are
// met on the way), then one step up onto the trail, which ends the game; a name if it is
// asked for, Esc on the high-score screen.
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
    for (int done = 0; done + 1 < moves; ++done) {
        bool at_end = dir == dos::scan::kRight ? x == 39 : x == 2;
        if (!at_end) {
            press(dir);
            x += dir == dos::scan::kRight ? 1 : -1;
        } else if (y < 23) {
            press(dos::scan::kDown);
            ++y;
            dir = dir == dos::scan::kRight ? dos::scan::kLeft : dos::scan::kRight;
        }
    }
    press(dos::scan::kUp);            // onto the row above: the trail
    host.key_at(t += 60000, 'x');     // "You lost the game", or the name's first letter
    host.line_at(t += 1000, "Bench"); // the rest of the name, if asked
    host.key_at(t += 1000, 27);       // Esc on the high-score screen
}

std::string recorded_run(int moves) {
    dos::VirtualHost host;
    replay::StringSink sink;
    replay::RecordingHost rec(host, sink, "bench");
    store::MemoryStore memory;
    replay::RecordingStore store(memory, rec);
    dos::Console con(rec);
    game::Mudlex game(con, store);
    script(host, moves);
    rec.exit(game.main());
    return sink.text;
}

void BM_CoreGame(benchmark::State& state) {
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
    state.counters["ns_per_move"] = benchmark::Counter(
        static_cast<double>(moves) * 1e-9,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CoreGame)->Arg(300)->Unit(benchmark::kMicrosecond);

// The same run as BM_CoreGame, recorded, and verified: the verifier's cost beside the core's.
void BM_VerifySameRun(benchmark::State& state) {
    const int moves = static_cast<int>(state.range(0));
    const std::string text = recorded_run(moves);
    if (hall::Verified v = hall::verify(text); !v.ok) {
        state.SkipWithError(v.error.c_str());
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(hall::verify(text));
    state.counters["bytes"] = static_cast<double>(text.size());
    state.counters["ns_per_move"] = benchmark::Counter(
        static_cast<double>(moves) * 1e-9,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_VerifySameRun)->Arg(300)->Unit(benchmark::kMicrosecond);

// Of which reading the recording's text, the part of the verifier's cost the core's run has
// no share in.
void BM_ParseSameRun(benchmark::State& state) {
    const std::string text = recorded_run(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(replay::parse(text));
}
BENCHMARK(BM_ParseSameRun)->Arg(300)->Unit(benchmark::kMicrosecond);

// A run the scripted player played to a score, its hearts chased (some 300 moves), verified
// and entered: the cost of a submission's replay.
void BM_VerifyPlayedRun(benchmark::State& state) {
    hall_test::RunSettings s;
    s.hearts = static_cast<int>(state.range(0));
    s.names = {"Bench"};
    const hall_test::MadeRun run = hall_test::make_run(s);
    hall::Verified v = hall::verify(run.recording);
    if (!v.ok || v.games.size() != 1) {
        state.SkipWithError(("not one game: " + v.error).c_str());
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(hall::verify(run.recording));
    const int moves = v.games[0].moves;
    state.counters["moves"] = moves;
    state.counters["bytes"] = static_cast<double>(run.recording.size());
    state.counters["score"] = v.games[0].score;
    state.counters["ns_per_move"] = benchmark::Counter(
        static_cast<double>(moves) * 1e-9,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_VerifyPlayedRun)->Arg(9)->Unit(benchmark::kMicrosecond);

} // namespace
