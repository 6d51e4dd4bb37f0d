// Measuring rendered sound: zero-crossing runs for pitch and pitch changes, a level envelope
// for onsets and offsets, and single-bin DFTs for the harmonic content.
#include "analysis.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace audio_test {

namespace {

constexpr std::int64_t kSilenceGap = 48; // samples without sound that end a region (1 ms)

struct Crossing {
    double t;   // sample time, interpolated
    int region; // regions are separated by silence
};

// Zero crossings with hysteresis at half the level, so ripple and fades never count.
std::vector<Crossing> crossings(std::span<const std::int16_t> x, double amplitude) {
    const double h = 0.5 * amplitude;
    std::vector<Crossing> out;
    int state = 0;
    int region = -1;
    std::int64_t last_loud = -kSilenceGap - 1;
    std::int64_t last_cross = 0;
    for (std::int64_t n = 0; n < static_cast<std::int64_t>(x.size()); ++n) {
        const double v = x[static_cast<std::size_t>(n)];
        if (std::abs(v) <= h) continue;
        if (n - last_loud > kSilenceGap) {
            state = 0;
            ++region;
        }
        last_loud = n;
        const int sign = v > 0 ? 1 : -1;
        if (sign == state) continue;
        if (state != 0) {
            // The zero crossing is between the last sample on the other side and the next one.
            std::int64_t k = n - 1;
            while (k > last_cross && (sign > 0 ? x[static_cast<std::size_t>(k)] > 0
                                               : x[static_cast<std::size_t>(k)] < 0)) {
                --k;
            }
            const double a = x[static_cast<std::size_t>(k)];
            const double b = x[static_cast<std::size_t>(k + 1)];
            out.push_back({static_cast<double>(k) + (a == b ? 0.0 : a / (a - b)), region});
            last_cross = k + 1;
        }
        state = sign;
    }
    return out;
}

struct Run {
    std::size_t first; // crossing indices, inclusive
    std::size_t last;
    double alpha = 0; // crossing index = alpha + beta * t
    double beta = 0;
};

// Least-squares line through (t, index) of a run, leaving out its two end crossings, which may
// belong half to a neighbour.
void fit(const std::vector<Crossing>& c, Run& r) {
    std::size_t a = r.first;
    std::size_t b = r.last;
    if (b - a >= 6) {
        ++a;
        --b;
    }
    double st = 0, si = 0, stt = 0, sti = 0;
    const double n = static_cast<double>(b - a + 1);
    for (std::size_t i = a; i <= b; ++i) {
        const double t = c[i].t;
        const double idx = static_cast<double>(i);
        st += t;
        si += idx;
        stt += t * t;
        sti += t * idx;
    }
    r.beta = (n * sti - st * si) / (n * stt - st * st);
    r.alpha = (si - r.beta * st) / n;
}

// Mean absolute value over a centred window, from prefix sums.
class Envelope {
  public:
    explicit Envelope(std::span<const std::int16_t> x) : sum_(x.size() + 1, 0.0) {
        for (std::size_t i = 0; i < x.size(); ++i) sum_[i + 1] = sum_[i] + std::abs(double(x[i]));
    }
    double at(std::int64_t n, std::int64_t w) const {
        const auto size = static_cast<std::int64_t>(sum_.size()) - 1;
        const std::int64_t a = std::clamp<std::int64_t>(n - w / 2, 0, size);
        const std::int64_t b = std::clamp<std::int64_t>(n - w / 2 + w, 0, size);
        return (sum_[static_cast<std::size_t>(b)] - sum_[static_cast<std::size_t>(a)]) /
               static_cast<double>(w);
    }

  private:
    std::vector<double> sum_;
};

} // namespace

std::vector<Note> find_notes(std::span<const std::int16_t> x, double amplitude) {
    const std::vector<Crossing> c = crossings(x, amplitude);
    std::vector<Run> runs;
    // Group consecutive crossings at a steady spacing.
    std::size_t i = 0;
    while (i + 1 < c.size()) {
        if (c[i + 1].region != c[i].region) {
            ++i;
            continue;
        }
        Run r{i, i + 1};
        double spacing = c[i + 1].t - c[i].t;
        std::size_t j = i + 1;
        while (j + 1 < c.size() && c[j + 1].region == c[i].region &&
               std::abs((c[j + 1].t - c[j].t) - spacing) <= 0.04 * spacing) {
            ++j;
            spacing = (c[j].t - c[r.first].t) / static_cast<double>(j - r.first);
        }
        r.last = j;
        if (r.last - r.first >= 4) {
            fit(c, r);
            runs.push_back(r);
        }
        i = j;
    }

    const Envelope env(x);
    std::vector<Note> notes;
    for (std::size_t k = 0; k < runs.size(); ++k) {
        const Run& r = runs[k];
        const double hz = r.beta * kRate / 2.0;
        const bool joined_before = k > 0 && c[runs[k - 1].first].region == c[r.first].region;
        const bool joined_after =
            k + 1 < runs.size() && c[runs[k + 1].first].region == c[r.first].region;

        // Window: a whole number of periods, at least 2 ms, so the envelope does not ripple.
        const double period = kRate / hz;
        const auto w = static_cast<std::int64_t>(std::lround(period * std::ceil(96.0 / period)));
        const auto t0 = static_cast<std::int64_t>(c[r.first].t);
        const auto t1 = static_cast<std::int64_t>(c[r.last].t);
        const double level = env.at((t0 + t1) / 2, std::min<std::int64_t>(w, t1 - t0 + 1));
        const double half = 0.5 * level;

        double start = 0;
        if (joined_before) {
            const Run& p = runs[k - 1];
            start = (r.alpha - p.alpha) / (p.beta - r.beta);
        } else {
            std::int64_t n = t0 - 4 * w;
            while (n < t0 && env.at(n + 1, w) < half) ++n;
            const double a = env.at(n, w);
            const double b = env.at(n + 1, w);
            start = static_cast<double>(n) + (b == a ? 0.0 : (half - a) / (b - a));
        }
        double end = 0;
        if (joined_after) {
            const Run& q = runs[k + 1];
            end = (q.alpha - r.alpha) / (r.beta - q.beta);
        } else {
            std::int64_t n = t1 + 4 * w;
            while (n > t1 && env.at(n - 1, w) < half) --n;
            const double a = env.at(n, w);
            const double b = env.at(n - 1, w);
            end = static_cast<double>(n) - (b == a ? 0.0 : (half - a) / (b - a));
        }
        notes.push_back({start / 48.0, end / 48.0, hz});
    }
    return notes;
}

double tone_amplitude(std::span<const double> x, double hz) {
    std::complex<double> acc = 0;
    const double w = 2.0 * std::numbers::pi * hz / kRate;
    for (std::size_t n = 0; n < x.size(); ++n) {
        acc += x[n] * std::polar(1.0, -w * static_cast<double>(n));
    }
    return 2.0 * std::abs(acc) / static_cast<double>(x.size());
}

double inharmonic_energy_ratio(std::span<const double> x, double hz) {
    const auto n = static_cast<double>(x.size());
    double total = 0;
    double mean = 0;
    for (double v : x) {
        total += v * v;
        mean += v;
    }
    mean /= n;
    double harmonic = n * mean * mean;
    for (double f = hz; f < kRate / 2.0; f += hz) {
        const double a = tone_amplitude(x, f);
        harmonic += n * a * a / 2.0;
    }
    return std::max(0.0, total - harmonic) / total; // rounding can leave a hair below 0
}

} // namespace audio_test
