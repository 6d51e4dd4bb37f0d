// Tests of the page's speaker: the blocks handed to the worklet, rendered ahead as the host
// waits, must be the shared renderer's samples of the same timeline, note for note.
#include "web/web_audio.h"

#include <gtest/gtest.h>

#include <vector>

#include "audio/renderer.h"

namespace {

using dos::Millis;
using dos::SpeakerEvent;
using web::WebAudio;

struct Posted {
    std::vector<audio::Sample> samples;
    int blocks = 0;
};

// Plays a timeline as the host does: each change, then the pause after it (rendered up to its
// end at once), and at the end a wait for a key, rendered as the clock moves in `tick` steps.
void play(WebAudio& out, const std::vector<SpeakerEvent>& events, Millis tick = 10) {
    for (std::size_t i = 0; i < events.size(); ++i) {
        out.speaker(events[i]);
        if (i + 1 < events.size()) out.render_until(events[i + 1].at);
    }
    for (Millis now = events.back().at; out.sounding() && now < events.back().at + 1000;
         now += tick) {
        out.render_until(now);
    }
}

// The shared renderer's samples of `events`, `latency` ms later, over `count` samples.
std::vector<audio::Sample> reference(std::vector<SpeakerEvent> events, Millis origin,
                                     std::size_t count) {
    for (auto& e : events) e.at = e.at - origin + WebAudio::kLatencyMs;
    std::vector<audio::Sample> out(count);
    audio::Synth synth;
    for (const auto& e : events) synth.push(e);
    synth.pull(out);
    return out;
}

const std::vector<SpeakerEvent> kEatingTune = {{5000, 1000}, {5020, 500}, {5070, 2000}, {5080, 0}};
const std::vector<SpeakerEvent> kBump = {{7000, 1000}, {7050, 0}};

class WebAudioTest : public ::testing::Test {
  protected:
    Posted posted;
    WebAudio out{[this](std::span<const audio::Sample> block) {
        posted.samples.insert(posted.samples.end(), block.begin(), block.end());
        ++posted.blocks;
    }};
};

TEST_F(WebAudioTest, ATuneIsTheRenderersSamplesLatencyBehind) {
    out.set_enabled(true);
    play(out, kEatingTune);
    EXPECT_FALSE(out.sounding()) << "the synth goes once the tune has faded";
    const auto want = reference(kEatingTune, 5000, posted.samples.size());
    ASSERT_EQ(posted.samples, want);
    // All of the tune is there: it starts after the latency and ends with its fade.
    ASSERT_GT(posted.samples.size(), static_cast<std::size_t>((50 + 80) * 48));
    std::size_t first = 0, last = 0;
    for (std::size_t i = 0; i < posted.samples.size(); ++i) {
        if (posted.samples[i] == 0) continue;
        if (first == 0) first = i;
        last = i;
    }
    EXPECT_NEAR(static_cast<double>(first), 50 * 48, 48);
    EXPECT_NEAR(static_cast<double>(last), (50 + 80) * 48, 48);
}

TEST_F(WebAudioTest, TheSameSamplesWhateverTheTimersDo) {
    // Rendered in one go at the end, or in steps of 1 ms or 7 ms: the same samples.
    out.set_enabled(true);
    play(out, kEatingTune, 1);
    const auto fine = posted.samples;
    Posted coarse;
    WebAudio other([&](std::span<const audio::Sample> b) {
        coarse.samples.insert(coarse.samples.end(), b.begin(), b.end());
    });
    other.set_enabled(true);
    play(other, kEatingTune, 7);
    const std::size_t n = std::min(fine.size(), coarse.samples.size());
    EXPECT_EQ(std::vector(fine.begin(), fine.begin() + static_cast<long>(n)),
              std::vector(coarse.samples.begin(), coarse.samples.begin() + static_cast<long>(n)));
}

TEST_F(WebAudioTest, EachTuneAfterASilenceStartsAfresh) {
    out.set_enabled(true);
    play(out, kBump);
    const auto first = posted.samples;
    posted.samples.clear();
    play(out, kBump);
    EXPECT_EQ(posted.samples, first);
    EXPECT_EQ(first, reference(kBump, 7000, first.size()));
}

TEST_F(WebAudioTest, NothingWithSoundOff) {
    play(out, kEatingTune);
    EXPECT_EQ(posted.blocks, 0);
    EXPECT_FALSE(out.sounding());

    // Turned off in the middle of a tone: the rest is dropped.
    out.set_enabled(true);
    out.speaker({100, 1000});
    out.render_until(120);
    const int blocks = posted.blocks;
    out.set_enabled(false);
    out.speaker({120, 500});
    out.render_until(200);
    EXPECT_EQ(posted.blocks, blocks);
    EXPECT_FALSE(out.sounding());
}

TEST_F(WebAudioTest, ASilenceAloneRendersNothing) {
    out.set_enabled(true);
    out.speaker({100, 0});
    out.render_until(500);
    EXPECT_EQ(posted.blocks, 0);
    EXPECT_FALSE(out.sounding());
}

TEST_F(WebAudioTest, ATimeAlreadyRenderedAddsNothing) {
    out.set_enabled(true);
    out.speaker({100, 1000});
    out.render_until(150);
    const std::size_t n = posted.samples.size();
    out.render_until(140);
    out.render_until(150);
    EXPECT_EQ(posted.samples.size(), n);
    // The safe end: the latency ahead of the clock, less the synth's look-ahead.
    EXPECT_EQ(n, static_cast<std::size_t>((150 - 100 + WebAudio::kLatencyMs) * 48 -
                                          audio::Synth::kLookahead));
}

} // namespace
