// How fast a whole run plays on the virtual host: title, options, a game, the longest
// congratulations animation (speed class 4, 57 s of pauses) and the farewell.
#include <benchmark/benchmark.h>

#include "dos/console.h"
#include "dos/keys.h"
#include "dos/virtual_host.h"
#include "game/game.h"
#include "store/memory_store.h"

namespace {

void BM_WholeRunWithCongratulations(benchmark::State& state) {
    dos::Millis virtual_ms = 0;
    for (auto _ : state) {
        state.PauseTiming();
        store::MemoryStore scores{"a\r\n-3\r\nb\r\n-4\r\nc\r\n-5\r\n"};
        dos::VirtualHost host;
        dos::Console con{host};
        game::Mudlex game{con, scores};
        host.key('k');
        host.line("1");
        host.line("4");
        host.extended(dos::scan::kRight); // then back onto the trail: a score of 0 beats -5
        host.extended(dos::scan::kLeft);
        host.line("Bench");
        host.key(27);
        state.ResumeTiming();
        benchmark::DoNotOptimize(game.main());
        virtual_ms = host.now();
    }
    state.counters["virtual_ms"] = static_cast<double>(virtual_ms);
}
BENCHMARK(BM_WholeRunWithCongratulations)->Unit(benchmark::kMillisecond);

void BM_FieldShading(benchmark::State& state) {
    dos::VirtualHost host;
    dos::Console con{host};
    kit::Kit kit{con};
    con.textmode(1);
    for (auto _ : state) kit.fill(177, 2, 2, 39, 23, 0, 50);
    state.SetItemsProcessed(state.iterations() * 38 * 22);
}
BENCHMARK(BM_FieldShading);

} // namespace
