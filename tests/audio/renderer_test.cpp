// The speaker renderer: the game's tunes come out with their notes' lengths and pitches, silent
// when sound is off, band-limited, without DC, at the set level, the same in pieces as at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "analysis.h"
#include "audio/renderer.h"
#include "audio/sine.h"

namespace {

using audio::Sample;
using audio_test::Note;
using audio_test::Tune;

constexpr double kAmp = audio::kDefaultLevel * 32767.0;
constexpr dos::Millis kLead = 20; // silence before each tune

struct Expected {
    int hz;
    int ms;
};

struct TuneCase {
    std::string name;
    Tune tune;
    std::vector<Expected> notes; // back to back from kLead
};

Tune eating(int d1, int d2, int d3) {
    Tune t(kLead);
    t.on(1000).wait(d1).on(500).wait(d2).on(2000).wait(d3).off();
    return t;
}

Tune bump(int d) {
    Tune t(kLead);
    t.on(1000).wait(d).off();
    return t;
}

Tune losing(int d1, int d2) {
    Tune t(kLead);
    t.on(700).wait(d1).on(1200).wait(d2).off();
    return t;
}

// The U falls: a first pitch 4 Hz low, replaced at once.
void falling_u(Tune& t, int frame) {
    for (int i = 5; i <= 15; ++i) t.on(100 * i - 4).on(100 * i).wait(frame);
}

void bounce_up(Tune& t, int frame) {
    for (int i = 15; i >= 12; --i) t.on(10 * i).wait(frame);
}

void drop_back(Tune& t, int frame) {
    for (int i = 12; i <= 15; ++i) t.on(10 * i).wait(frame);
}

void letters_fall(Tune& t, int frame) {
    for (int i = 15; i <= 20; ++i) t.on(i * i + 300).on(10 * i * i).wait(frame);
}

// The congratulations animation's tones with the frame times of one speed class; `hold` is the
// frame time of the 21 silent frames at the end, during which the last tone goes on.
Tune congratulations(int fall, int bounce, int letters, int hold) {
    Tune t(kLead);
    falling_u(t, fall);
    bounce_up(t, bounce);
    drop_back(t, fall);
    letters_fall(t, letters);
    for (int f = 0; f < 21; ++f) t.wait(hold);
    t.off();
    return t;
}

std::vector<TuneCase> tune_cases() {
    std::vector<TuneCase> cases;
    const int eat[4][3] = {{20, 50, 10}, {55, 100, 25}, {100, 200, 50}, {200, 400, 100}};
    const int bn[4] = {50, 100, 200, 400};
    const int lost[4][2] = {{50, 100}, {100, 200}, {200, 400}, {400, 800}};
    for (int c = 0; c < 4; ++c) {
        const std::string cls = "Class" + std::to_string(c + 1);
        cases.push_back({"Eating" + cls,
                         eating(eat[c][0], eat[c][1], eat[c][2]),
                         {{1000, eat[c][0]}, {500, eat[c][1]}, {2000, eat[c][2]}}});
        cases.push_back({"Bump" + cls, bump(bn[c]), {{1000, bn[c]}}});
        cases.push_back({"Losing" + cls,
                         losing(lost[c][0], lost[c][1]),
                         {{700, lost[c][0]}, {1200, lost[c][1]}}});
    }
    {
        Tune t(kLead);
        falling_u(t, 350);
        t.off();
        std::vector<Expected> n;
        for (int i = 5; i <= 15; ++i) n.push_back({100 * i, 350});
        cases.push_back({"FallingUClass1", t, n});
    }
    {
        Tune t(kLead);
        bounce_up(t, 400);
        t.off();
        cases.push_back({"BounceClass1", t, {{150, 400}, {140, 400}, {130, 400}, {120, 400}}});
    }
    {
        Tune t(kLead);
        letters_fall(t, 150);
        t.off();
        std::vector<Expected> n;
        for (int i = 15; i <= 20; ++i) n.push_back({10 * i * i, 150});
        cases.push_back({"LettersFallClass1", t, n});
    }
    {
        // Phase 6 and then the 21 frames without a new tone: 4000 Hz goes on for 150 + 21 * 50.
        Tune t(kLead);
        letters_fall(t, 150);
        for (int f = 0; f < 21; ++f) t.wait(50);
        t.off();
        std::vector<Expected> n;
        for (int i = 15; i <= 19; ++i) n.push_back({10 * i * i, 150});
        n.push_back({4000, 150 + 21 * 50});
        cases.push_back({"SustainedLastNoteClass1", t, n});
    }
    {
        // The whole animation: the bounce ends and the drop begins on 120 Hz, one long note.
        std::vector<Expected> n;
        for (int i = 5; i <= 15; ++i) n.push_back({100 * i, 350});
        n.insert(n.end(), {{150, 400}, {140, 400}, {130, 400}, {120, 400 + 350}});
        n.insert(n.end(), {{130, 350}, {140, 350}, {150, 350}});
        for (int i = 15; i <= 19; ++i) n.push_back({10 * i * i, 150});
        n.push_back({4000, 150 + 21 * 50});
        cases.push_back({"CongratulationsClass1", congratulations(350, 400, 150, 50), n});
    }
    // Sound off: every tone set with no wait, then 1 ms for each of the 21 last frames; only
    // the last tone of all, 4000 Hz, is heard, for 21 ms.
    cases.push_back({"CongratulationsSoundOff", congratulations(0, 0, 0, 1), {{4000, 21}}});
    return cases;
}

void PrintTo(const TuneCase& c, std::ostream* os) {
    *os << c.name;
}

class TuneTable : public ::testing::TestWithParam<TuneCase> {};

TEST_P(TuneTable, NotesHaveTheirLengthAndPitch) {
    const TuneCase& tc = GetParam();
    const dos::Millis end = tc.tune.now() + 30;
    const std::vector<Sample> s = audio::render(tc.tune.events(), end);
    const std::vector<Note> notes = audio_test::find_notes(s, kAmp);

    ASSERT_EQ(notes.size(), tc.notes.size());
    double t = kLead;
    double worst_len = 0;
    double worst_hz = 0;
    for (std::size_t i = 0; i < notes.size(); ++i) {
        const Note& got = notes[i];
        const Expected& want = tc.notes[i];
        SCOPED_TRACE("note " + std::to_string(i) + " at " + std::to_string(want.hz) + " Hz");
        EXPECT_NEAR(got.hz, want.hz, 0.01 * want.hz);
        EXPECT_NEAR(got.end_ms - got.start_ms, want.ms, 1.0);
        EXPECT_NEAR(got.start_ms, t, 1.0);
        EXPECT_NEAR(got.end_ms, t + want.ms, 1.0);
        worst_len = std::max(worst_len, std::abs(got.end_ms - got.start_ms - want.ms));
        worst_hz = std::max(worst_hz, std::abs(got.hz - want.hz) / want.hz);
        t += want.ms;
    }
    RecordProperty("worst_length_error_ms", std::to_string(worst_len));
    RecordProperty("worst_pitch_error_pct", std::to_string(100 * worst_hz));

    // Silence before and after.
    const auto lead = static_cast<std::size_t>((kLead - 1) * audio::kSamplesPerMs);
    const auto tail = static_cast<std::size_t>((tc.tune.now() + 1) * audio::kSamplesPerMs);
    EXPECT_TRUE(std::all_of(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(lead),
                            [](Sample v) { return v == 0; }));
    EXPECT_TRUE(std::all_of(s.begin() + static_cast<std::ptrdiff_t>(tail), s.end(),
                            [](Sample v) { return v == 0; }));
}

INSTANTIATE_TEST_SUITE_P(GameTunes, TuneTable, ::testing::ValuesIn(tune_cases()),
                         [](const auto& p) { return p.param.name; });

// ---- sound off: tones switched on and off with no wait between ------------------------------

struct SilentCase {
    std::string name;
    Tune tune;
};

std::vector<SilentCase> silent_cases() {
    std::vector<SilentCase> cases{
        {"Eating", eating(0, 0, 0)}, {"Bump", bump(0)}, {"Losing", losing(0, 0)}};
    Tune many(kLead);
    for (int i = 0; i < 40; ++i) many.on(120 + 97 * i).off();
    cases.push_back({"ManyChangesInOneMs", many});
    Tune tunes(kLead);
    tunes.on(1000).on(500).on(2000).off().wait(7).on(1000).off().wait(1).on(700).on(1200).off();
    cases.push_back({"SeveralTunesApart", tunes});
    return cases;
}

void PrintTo(const SilentCase& c, std::ostream* os) {
    *os << c.name;
}

class SilentTable : public ::testing::TestWithParam<SilentCase> {};

TEST_P(SilentTable, ZeroLengthTonesMakeNoSound) {
    const std::vector<Sample> s = audio::render(GetParam().tune.events(), 200);
    const auto peak = std::abs(*std::max_element(
        s.begin(), s.end(), [](Sample a, Sample b) { return std::abs(a) < std::abs(b); }));
    EXPECT_LE(peak, 0.01 * kAmp);
}

INSTANTIATE_TEST_SUITE_P(SoundOff, SilentTable, ::testing::ValuesIn(silent_cases()),
                         [](const auto& p) { return p.param.name; });

// ---- signal quality ----------------------------------------------------------------------------

std::vector<double> steady_part(const std::vector<Sample>& s, dos::Millis from, dos::Millis ms) {
    const auto a = static_cast<std::ptrdiff_t>(from * audio::kSamplesPerMs);
    const auto b = a + static_cast<std::ptrdiff_t>(ms * audio::kSamplesPerMs);
    return {s.begin() + a, s.begin() + b};
}

class PitchTable : public ::testing::TestWithParam<int> {};

// A whole note, fades included, averages to zero: the square is symmetric about 0.
TEST_P(PitchTable, NoDcOverANote) {
    const int hz = GetParam();
    for (int ms : {10, 50, 150, 400}) {
        Tune t(kLead);
        t.on(hz).wait(ms).off();
        const std::vector<Sample> s = audio::render(t.events(), kLead + ms + 10);
        const double mean = std::accumulate(s.begin(), s.end(), 0.0) /
                            static_cast<double>(ms * audio::kSamplesPerMs);
        // A note that is not a whole number of periods leaves at most half a period over.
        const double leftover = kAmp * (0.5 * 1000.0 / hz) / ms;
        EXPECT_LE(std::abs(mean), std::max(0.002 * kAmp, leftover)) << hz << " Hz, " << ms << " ms";
    }
}

// Nothing but DC and the harmonics of the note, within a part in 10^5 of the energy: aliases of
// harmonics above 24 kHz would land between them.
TEST_P(PitchTable, NoEnergyOffTheHarmonics) {
    const int hz = GetParam();
    Tune t(kLead);
    t.on(hz).wait(300).off();
    const std::vector<Sample> s = audio::render(t.events(), kLead + 310);
    const std::vector<double> x = steady_part(s, kLead + 100, 100); // 100 ms: whole periods
    EXPECT_LT(audio_test::inharmonic_energy_ratio(x, hz), 1e-5);
}

INSTANTIATE_TEST_SUITE_P(GamePitches, PitchTable,
                         ::testing::Values(120, 130, 150, 500, 700, 1000, 1200, 1500, 2000, 2250,
                                           2560, 2890, 3240, 3610, 4000));

// At 4000 Hz the harmonics fall on 48 kHz's grid, so aliases would hide on them; instead the
// harmonics below 20 kHz must match the square's Fourier series, 4A / (pi k), and the ones that
// an unfiltered square would fold back must be absent.
TEST(Renderer, HarmonicsAt4000HzMatchTheBandLimitedSquare) {
    Tune t(kLead);
    t.on(4000).wait(300).off();
    const std::vector<Sample> s = audio::render(t.events(), kLead + 310);
    const std::vector<double> x = steady_part(s, kLead + 100, 100);
    const double ideal = 4.0 * kAmp / std::numbers::pi;
    EXPECT_NEAR(audio_test::tone_amplitude(x, 4000), ideal, 0.005 * ideal);
    EXPECT_NEAR(audio_test::tone_amplitude(x, 12000), ideal / 3, 0.01 * ideal / 3);
    // 20 kHz sits at the band edge: attenuated, never boosted by folded-back harmonics.
    EXPECT_LE(audio_test::tone_amplitude(x, 20000), ideal / 5);
    for (int even : {8000, 16000}) EXPECT_LT(audio_test::tone_amplitude(x, even), 1e-3 * ideal);
}

class LevelTable : public ::testing::TestWithParam<double> {};

// The square's flat tops sit at the set level; ripple at the edges stays small.
TEST_P(LevelTable, PlateauAndPeakFollowTheLevel) {
    const double level = GetParam();
    const double amp = level * 32767.0;
    Tune t(kLead);
    t.on(120).wait(400).off();
    const std::vector<Sample> s = audio::render(t.events(), kLead + 410, level);
    std::vector<double> mag;
    for (Sample v : steady_part(s, kLead + 50, 300)) mag.push_back(std::abs(double(v)));
    std::nth_element(mag.begin(), mag.begin() + static_cast<std::ptrdiff_t>(mag.size() / 2),
                     mag.end());
    EXPECT_NEAR(mag[mag.size() / 2], amp, 0.005 * amp);
    const double peak = *std::max_element(mag.begin(), mag.end());
    EXPECT_GE(peak, amp);
    EXPECT_LE(peak, 1.2 * amp); // the band-limited edge's overshoot
}

INSTANTIATE_TEST_SUITE_P(Levels, LevelTable, ::testing::Values(0.1, audio::kDefaultLevel, 0.5));

TEST(Renderer, DefaultLevelIsAQuarterOfFullScale) {
    EXPECT_NEAR(audio::Synth().amplitude(), 0.25 * 32767, 1.0);
}

// A tone fades in and out over about a millisecond centred on its change; the sample-to-sample
// step there stays far below that of the wave's own edges, so there is no click.
TEST(Renderer, ToneStartAndEndAreFades) {
    for (int hz : {120, 1000, 4000}) {
        SCOPED_TRACE(std::to_string(hz) + " Hz");
        Tune t(kLead);
        t.on(hz).wait(100).off();
        const std::vector<Sample> s = audio::render(t.events(), kLead + 120);
        const std::int64_t on = kLead * audio::kSamplesPerMs;
        const std::int64_t off = (kLead + 100) * audio::kSamplesPerMs;
        auto peak = [&](std::int64_t a, std::int64_t b) {
            double p = 0;
            for (std::int64_t n = a; n < b; ++n)
                p = std::max(p, std::abs(double(s[std::size_t(n)])));
            return p;
        };
        EXPECT_LT(peak(on - 48, on - 18), 0.3 * kAmp);   // still quiet 0.4 ms before
        EXPECT_GT(peak(on + 24, on + 200), 0.95 * kAmp); // full half a ms after
        EXPECT_GT(peak(off - 200, off - 24), 0.95 * kAmp);
        EXPECT_LT(peak(off + 18, off + 48), 0.3 * kAmp);
        EXPECT_EQ(peak(off + 48, off + 960), 0.0); // then true silence
        if (hz == 120) {
            // At 120 Hz no edge of the wave falls into the fade-in: its steps are the fade's.
            double step = 0;
            for (std::int64_t n = on - 48; n < on + 48; ++n) {
                step = std::max(step, std::abs(double(s[std::size_t(n + 1)] - s[std::size_t(n)])));
            }
            EXPECT_LT(step, 0.05 * kAmp);
        }
    }
}

// ---- one renderer for file and live output ----------------------------------------------------

std::vector<dos::SpeakerEvent> mixed_timeline() {
    Tune t(30);
    t.on(1000).wait(20).on(500).wait(50).on(2000).wait(10).off().wait(3);
    t.on(700).wait(1).off().on(4000).wait(13).on(2250).wait(1).on(150).wait(40).off();
    t.wait(1).on(120).on(3610).wait(17).off().off().wait(5).on(1500).wait(9).off();
    return t.events();
}

// The live output pulls buffers of whatever size the device asks for.
TEST(Renderer, PiecewisePullsEqualOneRender) {
    const auto events = mixed_timeline();
    const std::vector<Sample> whole = audio::render(events, 260);
    std::mt19937 rng(7);
    for (int trial = 0; trial < 5; ++trial) {
        audio::Synth synth;
        for (const auto& e : events) synth.push(e);
        std::vector<Sample> pieces(whole.size());
        std::size_t done = 0;
        while (done < pieces.size()) {
            const std::size_t n = std::min<std::size_t>(1 + rng() % 700, pieces.size() - done);
            synth.pull(std::span<Sample>(pieces.data() + done, n));
            done += n;
        }
        EXPECT_EQ(pieces, whole) << "trial " << trial;
    }
}

// Changes handed over only shortly before they are due, as the live output does.
TEST(Renderer, ChangesPushedJustInTimeEqualOneRender) {
    const auto events = mixed_timeline();
    const std::vector<Sample> whole = audio::render(events, 260);
    audio::Synth synth;
    std::vector<Sample> got(whole.size());
    std::size_t next = 0;
    for (std::size_t n = 0; n < got.size(); n += 48) {
        while (next < events.size() &&
               events[next].at * audio::kSamplesPerMs - audio::Synth::kLookahead <
                   static_cast<std::int64_t>(n + 48)) {
            synth.push(events[next++]);
        }
        synth.pull(std::span<Sample>(got.data() + n, 48));
    }
    EXPECT_EQ(got, whole);
}

// Only the spacing of the changes matters, not where the timeline sits on the clock.
TEST(Renderer, ShiftedTimelineGivesShiftedSamples) {
    const auto events = mixed_timeline();
    const std::vector<Sample> base = audio::render(events, 260);
    for (dos::Millis shift : {1, 37, 100000}) {
        std::vector<dos::SpeakerEvent> moved = events;
        for (auto& e : moved) e.at += shift;
        const std::vector<Sample> s = audio::render(moved, 260 + shift);
        const auto offset = static_cast<std::ptrdiff_t>(shift * audio::kSamplesPerMs);
        EXPECT_TRUE(std::equal(base.begin(), base.end(), s.begin() + offset)) << shift;
    }
}

TEST(Renderer, IdleOnlyWhenNothingSoundsOrIsDue) {
    audio::Synth synth;
    EXPECT_TRUE(synth.idle());
    synth.push({10, 1000});
    synth.push({20, 0});
    EXPECT_FALSE(synth.idle());
    std::vector<Sample> buf(48);
    int ms = 0;
    while (!synth.idle() && ms < 100) {
        synth.pull(buf);
        ++ms;
    }
    // Not before the off at 20 ms; the fade and the edge filter's tail end within 2 ms after.
    EXPECT_GT(ms, 20);
    EXPECT_LE(ms, 22);
    synth.pull(buf);
    EXPECT_TRUE(std::all_of(buf.begin(), buf.end(), [](Sample v) { return v == 0; }));
}

// A change that arrives after its time sounds at once rather than being lost.
TEST(Renderer, LateChangeStillSounds) {
    audio::Synth synth;
    std::vector<Sample> buf(480);
    synth.pull(buf);       // 0..10 ms rendered
    synth.push({5, 1000}); // due at 5 ms: late
    synth.push({60, 0});
    std::vector<Sample> rest(48 * 70);
    synth.pull(rest);
    const auto notes = audio_test::find_notes(rest, kAmp);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NEAR(notes[0].hz, 1000, 10);
    EXPECT_NEAR(notes[0].end_ms, 50, 1.0); // 60 ms on the synth's clock, 10 ms already pulled
    EXPECT_LT(notes[0].start_ms, 2.0);
}

// ---- the renderer's own maths ------------------------------------------------------------------

std::int64_t ulps_apart(double a, double b) {
    std::int64_t x = 0, y = 0;
    std::memcpy(&x, &a, sizeof x);
    std::memcpy(&y, &b, sizeof y);
    return x > y ? x - y : y - x;
}

// The sine the band-limited step is built with, against the C library's: within an ulp over the
// arguments the table is built from (pi times 0.86 x, x across the step's width, fine steps),
// near the multiples of pi/2 where the reduction loses most, and at random far beyond.
TEST(RendererMaths, SineIsTheLibrarysWithinAnUlp) {
    std::vector<double> args;
    const int half = audio::Synth::kHalfWidth;
    for (int k = -half * 2048; k <= half * 2048; ++k)
        args.push_back(std::numbers::pi * 0.86 * (static_cast<double>(k) / 2048));
    for (int n = -60; n <= 60; ++n) {
        const double m = n * std::numbers::pi / 2;
        for (double d : {0.0, 1e-300, 1e-12, -1e-9, 0x1p-30, -0x1p-40})
            args.push_back(std::nextafter(m, m + 1) + d);
    }
    std::mt19937_64 rng(29);
    std::uniform_real_distribution<double> far(-1e5, 1e5);
    for (int i = 0; i < 200000; ++i) args.push_back(far(rng));
    std::int64_t worst = 0;
    double at = 0;
    for (double x : args) {
        const std::int64_t apart = ulps_apart(audio::detail::sine(x), std::sin(x));
        if (apart > worst) {
            worst = apart;
            at = x;
        }
    }
    EXPECT_LE(worst, 1) << "at " << at;
    EXPECT_EQ(audio::detail::sine(0.0), 0.0);
    EXPECT_TRUE(std::signbit(audio::detail::sine(-0.0)));
}

// The samples' rounding is nearbyint's under the default mode, clamped: halves to even, signs of
// zero, the ends of the range and beyond.
TEST(RendererMaths, RoundingIsNearbyintClamped) {
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<double> values = {0.0, -0.0, -0.3, 0.49999999999999994};          // zeros
    values.insert(values.end(), {0.5, -0.5, 1.5, -1.5, 2.5, -2.5});               // halves
    values.insert(values.end(), {32766.5, 32767.4, 32767.5, -32767.5, -32768.5}); // the ends
    values.insert(values.end(), {1e300, -1e300, inf, -inf, 0x1p51 + 0.5});        // beyond
    std::mt19937_64 rng(437);
    std::uniform_real_distribution<double> any(-40000, 40000);
    for (int i = 0; i < 100000; ++i) {
        const double v = any(rng);
        values.push_back(v);
        values.push_back(std::floor(v) + 0.5);
    }
    for (double v : values) {
        const double want = std::clamp(std::nearbyint(v), -32768.0, 32767.0);
        const double got = audio::detail::round_clamped(v, -32768.0, 32767.0);
        EXPECT_EQ(std::memcmp(&want, &got, sizeof want), 0) << v << " gave " << got;
    }
}

} // namespace
