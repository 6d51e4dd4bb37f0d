// Rendering speed of the speaker renderer on the congratulations animation's timeline in speed
// class 4, about a minute of sound, all at once and in live-sized buffers.
#include <benchmark/benchmark.h>

#include <vector>

#include "audio/renderer.h"

namespace {

constexpr dos::Millis kEnd = 60'000;

// Class 4 frame times: fall 2000, bounce 3000, letters 1200, 21 silent frames of 400 ms, after
// the panel wipe's 1.6 s.
std::vector<dos::SpeakerEvent> congratulations_class4() {
    std::vector<dos::SpeakerEvent> ev;
    dos::Millis t = 1600;
    auto on = [&](int hz) { ev.push_back({t, hz}); };
    for (int i = 5; i <= 15; ++i) {
        on(100 * i - 4);
        on(100 * i);
        t += 2000;
    }
    for (int i = 15; i >= 12; --i) {
        on(10 * i);
        t += 3000;
    }
    for (int i = 12; i <= 15; ++i) {
        on(10 * i);
        t += 2000;
    }
    for (int i = 15; i <= 20; ++i) {
        on(i * i + 300);
        on(10 * i * i);
        t += 1200;
    }
    t += 21 * 400;
    ev.push_back({t, 0});
    return ev;
}

void set_counters(benchmark::State& state) {
    const auto samples = static_cast<double>(kEnd * audio::kSamplesPerMs);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(samples));
    // Seconds of sound per second of rendering.
    state.counters["realtime_x"] = benchmark::Counter(
        static_cast<double>(kEnd) / 1000.0, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_RenderCongratulationsMinute(benchmark::State& state) {
    const auto events = congratulations_class4();
    for (auto _ : state) {
        std::vector<audio::Sample> s = audio::render(events, kEnd);
        benchmark::DoNotOptimize(s.data());
    }
    set_counters(state);
}
BENCHMARK(BM_RenderCongratulationsMinute)->Unit(benchmark::kMillisecond);

// As the live output does it: one device buffer at a time.
void BM_SynthLiveBuffers(benchmark::State& state) {
    const auto events = congratulations_class4();
    const auto frames = static_cast<std::size_t>(state.range(0));
    std::vector<audio::Sample> buf(frames);
    for (auto _ : state) {
        audio::Synth synth;
        for (const auto& e : events) synth.push(e);
        for (std::int64_t n = 0; n < kEnd * audio::kSamplesPerMs; n += state.range(0)) {
            synth.pull(buf);
            benchmark::DoNotOptimize(buf.data());
        }
    }
    set_counters(state);
}
BENCHMARK(BM_SynthLiveBuffers)->Arg(480)->Arg(4096)->Unit(benchmark::kMillisecond);

} // namespace
