// The speaker renderer: turns the timeline of speaker changes into 16-bit mono samples at 48 kHz,
// a band-limited square wave that fades in and out over a millisecond.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <span>
#include <vector>

#include "dos/host.h"

namespace audio {

using Sample = std::int16_t;

inline constexpr int kSampleRate = 48000;
inline constexpr int kSamplesPerMs = kSampleRate / 1000;
inline constexpr double kDefaultLevel = 0.25; // square-wave amplitude as a fraction of full scale

// A stateful square-wave synthesizer fed with timed speaker changes and pulled for samples.
// Its output depends only on the changes relative to one another, never on absolute positions,
// so the same timeline gives the same samples whether it is rendered at once or in pieces, and
// at whatever offset the live output places it.
class Synth {
  public:
    // Half the width of the band-limited step, in samples; it is also the half-width of the fade.
    static constexpr int kHalfWidth = 24;
    // A change must be pushed before the output reaches its position minus this many samples,
    // or it takes effect late.
    static constexpr std::int64_t kLookahead = 2 * kHalfWidth;

    explicit Synth(double level = kDefaultLevel);
    // Builds the band-limited step table that rendering needs (a few milliseconds, once per
    // process), so that it is not built on an audio thread at the first tone. Making a Synth
    // does not build it: a program that never renders never pays for it.
    static void prepare();

    // A change at `event.at` ms, that is at sample event.at * 48 of the synth's own clock.
    void push(const dos::SpeakerEvent& event);
    // A change at a sample position: `hz` > 0 sounds that pitch, 0 (or less) is off. Positions
    // before an earlier change or already rendered are moved up to the first one still open.
    void push_at(std::int64_t sample, int hz);

    // The next out.size() samples.
    void pull(std::span<Sample> out);

    std::int64_t position() const { return out_pos_; } // samples pulled so far
    // Nothing pending and nothing sounding: every further sample is 0 until the next change.
    bool idle() const;
    double amplitude() const { return amp_; } // square-wave amplitude in sample units

  private:
    struct Change {
        std::int64_t at; // sample position
        int hz;          // 0 = off
    };
    static constexpr int kRamp = 2 * kHalfWidth;  // fade length in samples (1 ms)
    static constexpr std::size_t kRingSize = 128; // > output window of 2 * kHalfWidth + 1
    static_assert((kRingSize & (kRingSize - 1)) == 0);

    void step();
    void add_edge(std::int64_t m, double since, double jump);
    void add(std::int64_t index, double value);

    double amp_;                           // square amplitude in sample units
    std::deque<Change> pending_;           // changes not yet reached by the generator
    std::int64_t last_at_ = 0;             // position of the latest change pushed
    std::int64_t gen_ = -kHalfWidth;       // next generator sample; runs kHalfWidth ahead
    std::int64_t out_pos_ = 0;             // next output sample
    std::int64_t last_written_ = -1;       // highest ring index given a non-zero value
    int now_hz_ = 0;                       // speaker state at the generator position
    int last_hz_ = 0;                      // pitch last played, kept while fading out
    int gain_ = 0;                         // fade position, 0 (silent) to kRamp (full)
    double phase_ = 0.0;                   // oscillator phase in cycles, [0, 1)
    std::array<double, kRingSize> ring_{}; // output being built, indexed by sample & mask
};

// The whole timeline from sample 0 to end * 48, in one go (the WAV file and tests use it).
std::vector<Sample> render(const std::vector<dos::SpeakerEvent>& events, dos::Millis end,
                           double level = kDefaultLevel);

} // namespace audio
