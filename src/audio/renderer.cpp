// The speaker renderer: a square wave whose edges are band-limited steps (a windowed-sinc BLEP),
// faded in and out over a millisecond centred on the speaker changes.
#include "audio/renderer.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "audio/sine.h"

namespace audio {

namespace {

// ---- band-limited step ------------------------------------------------------------------------

constexpr int kOversample = 256;    // table points per sample
constexpr double kCutoff = 0.43;    // cycles per sample: 20.6 kHz at 48 kHz
constexpr double kKaiserBeta = 8.0; // about 80 dB of stop-band rejection
constexpr int kMaxHz = 20000;       // keeps the phase step below half a cycle

double bessel_i0(double x) {
    double sum = 1.0;
    double term = 1.0;
    for (int k = 1; k < 50; ++k) {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
        if (term < sum * 1e-17) break;
    }
    return sum;
}

// Kaiser-windowed sinc: the impulse response the edges are filtered with.
double kernel(double x) {
    constexpr double half = Synth::kHalfWidth;
    const double r = x / half;
    if (r <= -1.0 || r >= 1.0) return 0.0;
    const double arg = 2.0 * kCutoff * x;
    const double sinc =
        arg == 0.0 ? 1.0 : detail::sine(std::numbers::pi * arg) / (std::numbers::pi * arg);
    // One instruction: this file is built without errno for maths (1 - r * r > 0 here).
    return sinc * bessel_i0(kKaiserBeta * std::sqrt(1.0 - r * r)) / bessel_i0(kKaiserBeta);
}

// The band-limited step minus the ideal one, tabulated per whole sample j in [-half, half):
// entry (j + half) * (kOversample + 1) + i holds the residual at x = j + i / kOversample, with
// the ideal step taken as 0 for j < 0 and 1 for j >= 0 over the whole segment, so linear
// interpolation never straddles the jump at x = 0.
std::vector<double> make_residual_table() {
    constexpr int half = Synth::kHalfWidth;
    constexpr int sub = 8; // integration steps per table step
    constexpr int steps = 2 * half * kOversample * sub;
    constexpr double dx = 1.0 / (kOversample * sub);

    // Running integral of the kernel from -half, by the trapezoid rule.
    std::vector<double> integral(static_cast<std::size_t>(steps) + 1, 0.0);
    double prev = kernel(-half);
    for (int k = 1; k <= steps; ++k) {
        const double cur = kernel(-half + k * dx);
        integral[static_cast<std::size_t>(k)] =
            integral[static_cast<std::size_t>(k - 1)] + 0.5 * (prev + cur) * dx;
        prev = cur;
    }
    const double total = integral.back();

    std::vector<double> table(static_cast<std::size_t>(2 * half * (kOversample + 1)));
    for (int j = -half; j < half; ++j) {
        const double ideal = j >= 0 ? 1.0 : 0.0;
        for (int i = 0; i <= kOversample; ++i) {
            const auto k = static_cast<std::size_t>(((j + half) * kOversample + i) * sub);
            table[static_cast<std::size_t>((j + half) * (kOversample + 1) + i)] =
                integral[k] / total - ideal;
        }
    }
    return table;
}

const std::vector<double>& residual_table() {
    static const std::vector<double> table = make_residual_table();
    return table;
}

} // namespace

// ---- Synth ------------------------------------------------------------------------------------

Synth::Synth(double level) : amp_(std::clamp(level, 0.0, 1.0) * 32767.0) {}

void Synth::prepare() {
    residual_table();
}

void Synth::push(const dos::SpeakerEvent& event) {
    push_at(event.at * kSamplesPerMs, event.hz);
}

void Synth::push_at(std::int64_t sample, int hz) {
    // Keep the queue in time order and never rewrite what the generator has passed.
    const std::int64_t at = std::max({sample, last_at_, gen_});
    last_at_ = at;
    pending_.push_back({at, hz > 0 ? std::min(hz, kMaxHz) : 0});
}

bool Synth::idle() const {
    return pending_.empty() && gain_ == 0 && now_hz_ == 0 && out_pos_ > last_written_;
}

void Synth::pull(std::span<Sample> out) {
    constexpr std::size_t mask = kRingSize - 1;
    for (Sample& s : out) {
        while (gen_ <= out_pos_ + kHalfWidth) step();
        double& slot = ring_[static_cast<std::size_t>(out_pos_) & mask];
        const double v = detail::round_clamped(slot, -32768.0, 32767.0);
        s = static_cast<Sample>(v);
        slot = 0.0;
        ++out_pos_;
    }
}

void Synth::add(std::int64_t index, double value) {
    if (index < out_pos_) return; // before the first sample ever produced
    ring_[static_cast<std::size_t>(index) & (kRingSize - 1)] += value;
    if (value != 0.0) last_written_ = std::max(last_written_, index);
}

// One generator sample at position m: apply due changes, move the fade, advance the oscillator,
// and add this sample's plain value plus the band-limited correction of any edge just crossed.
void Synth::step() {
    const std::int64_t m = gen_++;

    while (!pending_.empty() && pending_.front().at <= m) {
        now_hz_ = pending_.front().hz; // several changes at one position: the last one wins
        pending_.pop_front();
    }
    // The fade is centred on each change, so it looks half a fade ahead.
    int ahead_hz = now_hz_;
    for (const Change& c : pending_) {
        if (c.at > m + kHalfWidth) break;
        ahead_hz = c.hz;
    }

    const int prev_gain = gain_;
    if (ahead_hz != 0) {
        gain_ = std::min(gain_ + 1, kRamp);
    } else {
        gain_ = std::max(gain_ - 1, 0);
    }
    if (gain_ == 0 && prev_gain == 0) {
        phase_ = 0.0; // silent: the next tone starts afresh, so every note begins alike
        return;
    }

    // While fading in the oscillator already plays the coming pitch; while fading out, the last.
    const int hz = now_hz_ != 0 ? now_hz_ : (ahead_hz != 0 ? ahead_hz : last_hz_);
    last_hz_ = hz;
    const double g0 = static_cast<double>(prev_gain) / kRamp;
    const double g1 = static_cast<double>(gain_) / kRamp;

    if (prev_gain == 0) {
        phase_ = 0.0; // a rising edge under zero gain: no step to smooth
    } else {
        const double inc = static_cast<double>(hz) / kSampleRate;
        double p = phase_ + inc;
        if (phase_ < 0.5 && p >= 0.5) {
            const double since = (p - 0.5) / inc;
            add_edge(m, since, -2.0 * amp_ * (g1 + (g0 - g1) * since));
        }
        if (p >= 1.0) {
            p -= 1.0;
            const double since = p / inc;
            add_edge(m, since, 2.0 * amp_ * (g1 + (g0 - g1) * since));
        }
        phase_ = p;
    }
    add(m, g1 * (phase_ < 0.5 ? amp_ : -amp_));
    if (gain_ == 0) phase_ = 0.0;
}

// An edge of height `jump` that happened `since` samples (in [0, 1)) before sample m. The plain
// value at m already holds the jump; the table adds the difference to a band-limited step at
// the samples around it.
void Synth::add_edge(std::int64_t m, double since, double jump) {
    const std::vector<double>& table = residual_table();
    const double pos = since * kOversample;
    const int i0 = std::min(static_cast<int>(pos), kOversample - 1);
    const double frac = pos - i0;
    for (int j = -kHalfWidth; j < kHalfWidth; ++j) {
        const auto base = static_cast<std::size_t>((j + kHalfWidth) * (kOversample + 1) + i0);
        const double r = table[base] + (table[base + 1] - table[base]) * frac;
        add(m + j, jump * r);
    }
}

// ---- whole timeline ---------------------------------------------------------------------------

std::vector<Sample> render(const std::vector<dos::SpeakerEvent>& events, dos::Millis end,
                           double level) {
    Synth synth(level);
    for (const dos::SpeakerEvent& e : events) synth.push(e);
    std::vector<Sample> out(
        static_cast<std::size_t>(std::max<dos::Millis>(end, 0) * kSamplesPerMs));
    synth.pull(out);
    return out;
}

} // namespace audio
