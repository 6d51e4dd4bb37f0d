// Live output through SDL's own disk driver, which writes what the device would play to a raw
// file: the notes keep their lengths and pitches and equal the renderer's samples; the device
// pauses itself when idle; a missing driver fails at open() with a reason.
#include <gtest/gtest.h>

#include <SDL.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "analysis.h"
#include "audio/live.h"
#include "audio/renderer.h"
#include "audio/sdl_output.h"
#include "files.h"

namespace {

using audio::Sample;
using audio_test::Note;
using audio_test::Tune;

constexpr double kAmp = audio::kDefaultLevel * 32767.0;

dos::Millis wall_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

class SdlDisk : public ::testing::Test {
  protected:
    void SetUp() override {
        raw_ = (dir_.path / "disk.raw").string();
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", raw_.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("SDL_AUDIODRIVER");
        unsetenv("SDL_DISKAUDIOFILE");
    }
    testing_support::TempDir dir_;
    std::vector<Sample> read_raw() const {
        std::ifstream in(raw_, std::ios::binary);
        const std::vector<char> b{std::istreambuf_iterator<char>(in),
                                  std::istreambuf_iterator<char>()};
        std::vector<Sample> s(b.size() / sizeof(Sample));
        std::memcpy(s.data(), b.data(), s.size() * sizeof(Sample)); // native order, as requested
        return s;
    }
    std::string raw_;
};

std::size_t first_sound(const std::vector<Sample>& s, std::size_t from) {
    while (from < s.size() && s[from] == 0) ++from;
    return from;
}

// The renderer's samples for the same tune, from its first non-zero sample on.
std::vector<Sample> rendered_sound(const Tune& tune) {
    std::vector<dos::SpeakerEvent> ev = tune.events();
    const dos::Millis shift = 10 - ev.front().at;
    for (auto& e : ev) e.at += shift;
    const std::vector<Sample> s = audio::render(ev, ev.back().at + 10);
    return {s.begin() + static_cast<std::ptrdiff_t>(first_sound(s, 0)), s.end()};
}

void expect_notes(const std::vector<Note>& got, std::size_t first,
                  const std::vector<std::pair<int, int>>& want) {
    ASSERT_GE(got.size(), first + want.size());
    double worst_len = 0;
    double worst_hz = 0;
    for (std::size_t i = 0; i < want.size(); ++i) {
        const Note& n = got[first + i];
        SCOPED_TRACE("note " + std::to_string(first + i));
        EXPECT_NEAR(n.hz, want[i].first, 0.01 * want[i].first);
        EXPECT_NEAR(n.end_ms - n.start_ms, want[i].second, 1.0);
        worst_len = std::max(worst_len, std::abs(n.end_ms - n.start_ms - want[i].second));
        worst_hz = std::max(worst_hz, std::abs(n.hz - want[i].first) / want[i].first);
    }
    ::testing::Test::RecordProperty("worst_length_error_ms_from_" + std::to_string(first),
                                    std::to_string(worst_len));
    ::testing::Test::RecordProperty("worst_pitch_error_pct_from_" + std::to_string(first),
                                    std::to_string(100 * worst_hz));
}

// A change handed over later than the output's latency less a device buffer (40 - 10 ms) can no
// longer take its place: the output plays what it has already rendered. A test that hands over
// changes on the real clock and was itself held up longer than this (a loaded machine) has not
// shown anything about the output, and runs again, up to kTries times.
constexpr dos::Millis kOnTime = 20;
constexpr int kTries = 10;

// Hands the tune's changes over on the real clock, each at its moment, as the game does; how late
// the latest of them came.
dos::Millis play_paced(audio::SdlOutput& out, const Tune& tune) {
    dos::Millis latest = 0;
    for (const auto& e : tune.events()) {
        std::this_thread::sleep_until(
            std::chrono::steady_clock::time_point(std::chrono::milliseconds(e.at)));
        out.speaker(e);
        latest = std::max(latest, wall_ms() - e.at);
    }
    return latest;
}

TEST_F(SdlDisk, LiveOutputPlaysNotesWithTheirLengths) {
    Tune eat(5'000'000);
    eat.on(1000).wait(55).on(500).wait(100).on(2000).wait(25).off();
    Tune lose;
    dos::Millis late = 0;
    for (int attempt = 1; attempt <= kTries; ++attempt) {
        audio::SdlOutput out;
        ASSERT_TRUE(out.open()) << out.error();
        const audio::SdlObtained have = out.obtained();
        EXPECT_EQ(have.driver, "disk");
        EXPECT_EQ(have.freq, 48000);
        EXPECT_EQ(have.channels, 1);
        EXPECT_EQ(have.format, AUDIO_S16SYS);
        EXPECT_TRUE(out.paused()); // nothing to play yet

        // The eating tune of class 2, handed over in one burst on a made-up game clock.
        for (const auto& e : eat.events()) out.speaker(e);
        EXPECT_FALSE(out.paused());
        EXPECT_TRUE(out.wait_paused(1500)); // played out, then the device pauses itself

        // The losing tune of class 1 and a bump, paced on the real clock after the pause.
        lose = Tune(wall_ms() + 5);
        lose.on(700).wait(50).on(1200).wait(100).off().wait(30).on(1000).wait(50).off();
        late = play_paced(out, lose);
        out.finish(lose.now());
        EXPECT_TRUE(out.paused());
        out.close();
        if (late <= kOnTime) break;
    }
    ASSERT_LE(late, kOnTime) << "the test itself was held up in each of " << kTries << " runs";

    const std::vector<Sample> s = read_raw();
    const std::vector<Note> notes = audio_test::find_notes(s, kAmp);
    ASSERT_EQ(notes.size(), 6u);
    expect_notes(notes, 0, {{1000, 55}, {500, 100}, {2000, 25}});
    expect_notes(notes, 3, {{700, 50}, {1200, 100}, {1000, 50}});
    EXPECT_NEAR(notes[5].start_ms - notes[4].end_ms, 30, 1.0); // the gap within the paced tune

    // Sample for sample what the file output makes of the same tunes.
    const std::vector<Sample> a = rendered_sound(eat);
    const std::size_t at_a = first_sound(s, 0);
    ASSERT_LE(at_a + a.size(), s.size());
    EXPECT_TRUE(std::equal(a.begin(), a.end(), s.begin() + static_cast<std::ptrdiff_t>(at_a)));
    const std::vector<Sample> b = rendered_sound(lose);
    const std::size_t at_b = first_sound(s, at_a + a.size());
    ASSERT_LE(at_b + b.size(), s.size());
    EXPECT_TRUE(std::equal(b.begin(), b.end(), s.begin() + static_cast<std::ptrdiff_t>(at_b)));
}

// The game comes late to the next tone after a short silence, yet within the latency: by then
// the silence has begun to play. The tone still takes its place on the game clock, so the silence
// keeps its length and the whole equals the renderer's samples.
TEST_F(SdlDisk, AToneThatComesLateAfterASilenceKeepsItsPlace) {
    Tune tune(5'000'000);
    tune.on(1000).wait(50).off().wait(35);
    const dos::SpeakerEvent late_on{tune.now(), 1200};
    tune.on(1200).wait(50).off();
    const std::vector<dos::SpeakerEvent>& ev = tune.events();
    for (int attempt = 1; attempt <= kTries; ++attempt) {
        audio::SdlOutput out;
        ASSERT_TRUE(out.open()) << out.error();
        // The first tone plays 40 ms (the latency) after it is handed over, in 10 ms buffers
        // that the device renders each as its time comes, the first within 10 ms: the note
        // ends at 90 to 100 ms, and the silence's end, 35 ms later, at 125 to 135 ms, in a
        // buffer rendered from 120 ms on (later still when the device's thread is held up).
        const dos::Millis resumed = wall_ms(); // at the latest
        out.speaker(ev[0]);
        out.speaker(ev[1]);
        std::this_thread::sleep_until(
            std::chrono::steady_clock::time_point(std::chrono::milliseconds(resumed + 105)));
        out.speaker(late_on);
        const dos::Millis handed = wall_ms() - resumed; // at the latest
        for (std::size_t i = 3; i < ev.size(); ++i) out.speaker(ev[i]);
        out.finish(tune.now());
        out.close();
        // Handed over after its place had been rendered, a tone cannot take it: run again.
        if (handed > 118 && attempt < kTries) continue;
        ASSERT_LE(handed, 118) << "the test itself was held up in each of " << kTries << " runs";

        const std::vector<Sample> s = read_raw();
        const std::vector<Note> notes = audio_test::find_notes(s, kAmp);
        ASSERT_EQ(notes.size(), 2u);
        expect_notes(notes, 0, {{1000, 50}, {1200, 50}});
        EXPECT_NEAR(notes[1].start_ms - notes[0].end_ms, 35, 1.0);
        std::vector<Sample> want = rendered_sound(tune);
        while (!want.empty() && want.back() == 0) want.pop_back(); // the sound, to its end
        const std::size_t at = first_sound(s, 0);
        ASSERT_LE(at + want.size(), s.size());
        EXPECT_TRUE(
            std::equal(want.begin(), want.end(), s.begin() + static_cast<std::ptrdiff_t>(at)));
        break;
    }
}

// Sound switched off in the game: tones on and off at the same moment. The device wakes for
// them but plays nothing, and an off alone does not wake it at all.
TEST_F(SdlDisk, ZeroLengthTonesPlayNothing) {
    audio::SdlOutput out;
    ASSERT_TRUE(out.open()) << out.error();
    const dos::Millis t = wall_ms();
    out.speaker({t, 0});
    EXPECT_TRUE(out.paused());
    for (int hz : {1000, 500, 2000}) out.speaker({t + 1, hz});
    out.speaker({t + 1, 0});
    EXPECT_TRUE(out.wait_paused(1000));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    out.close();
    const std::vector<Sample> s = read_raw();
    EXPECT_GT(s.size(), 480u); // the device did write
    EXPECT_EQ(first_sound(s, 0), s.size());
}

int thread_count() {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/task"))
        n += !e.path().empty();
    return n;
}

// A paused SDL2 device still runs a thread that writes silence, so a long silence closes the
// device; the next tone opens it again and keeps its notes' lengths.
TEST_F(SdlDisk, ALongSilenceClosesTheDeviceAndTheNextToneReopensIt) {
    dos::Millis late = 0;
    for (int attempt = 1; attempt <= kTries; ++attempt) {
        const int threads_before = thread_count();
        audio::SdlOutputOptions options;
        options.idle_close_ms = 200;
        audio::SdlOutput out(options);
        ASSERT_TRUE(out.open()) << out.error();
        Tune bump(wall_ms() + 5);
        bump.on(1000).wait(50).off();
        play_paced(out, bump);
        EXPECT_TRUE(out.wait_paused(1000));
        for (int i = 0; i < 100 && out.device_active(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_FALSE(out.device_active());
        EXPECT_EQ(thread_count(), threads_before + 1); // only the closer, which sleeps on a lock

        Tune lose(wall_ms() + 5);
        lose.on(700).wait(50).on(1200).wait(100).off();
        late = play_paced(out, lose);
        EXPECT_TRUE(out.device_active());
        out.finish(lose.now());
        out.close();
        EXPECT_EQ(thread_count(), threads_before);
        if (late <= kOnTime) break;
    }
    ASSERT_LE(late, kOnTime) << "the test itself was held up in each of " << kTries << " runs";
    // The disk driver starts its file afresh when the device opens again.
    const std::vector<Note> notes = audio_test::find_notes(read_raw(), kAmp);
    ASSERT_EQ(notes.size(), 2u);
    expect_notes(notes, 0, {{700, 50}, {1200, 100}});
}

// SDL's audio starts but the device cannot be opened (as on a machine without a sound card):
// open() fails at once with a reason and leaves nothing running.
TEST(SdlOutput, ADeviceThatCannotOpenFailsWithoutHanging) {
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", "/nonexistent-mudlex-dir/out.raw", 1);
    const int threads_before = thread_count();
    audio::SdlOutput out;
    alarm(5); // a hang ends the test program instead of the test
    const bool opened = out.open();
    alarm(0);
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("SDL_DISKAUDIOFILE");
    EXPECT_FALSE(opened);
    EXPECT_NE(out.error().find("device"), std::string::npos) << out.error();
    EXPECT_FALSE(out.is_open());
    out.speaker({1, 1000});
    out.finish(2);
    EXPECT_EQ(thread_count(), threads_before);
}

// The program opens its output on a loader thread that ends at once, and plays and closes it
// from the game's thread; SDL's data for the loader thread must go with it (scripts/valgrind
// reports what is lost), on a device that opens and on one that does not.
TEST_F(SdlDisk, OpenedOnAThreadThatEndsItLeavesNothingOfItBehind) {
    const std::string bad = "/nonexistent-mudlex-dir/out.raw";
    for (const std::string& file : {raw_, bad}) {
        SCOPED_TRACE(file);
        setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
        audio::SdlOutput out;
        bool opened = false;
        std::thread loader([&] { opened = out.open(); });
        loader.join();
        EXPECT_EQ(opened, file == raw_) << out.error();
        const dos::Millis t0 = wall_ms();
        out.speaker({t0, 1000});
        out.speaker({t0 + 20, 0});
        out.finish(t0 + 30);
        out.close();
    }
    if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
}

TEST(SdlOutput, MissingDriverFailsAtOpenWithReason) {
    setenv("SDL_AUDIODRIVER", "mudlex-no-such-driver", 1);
    audio::SdlOutput out;
    EXPECT_FALSE(out.open());
    unsetenv("SDL_AUDIODRIVER");
    EXPECT_FALSE(out.error().empty());
    EXPECT_FALSE(out.is_open());
    // The game goes on silently: calls do nothing and never block.
    out.speaker({1, 1000});
    out.finish(2);
    EXPECT_NE(std::string(audio::live_output_hint()).find("SDL_AUDIODRIVER"), std::string::npos);
}

} // namespace
