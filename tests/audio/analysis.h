// Measuring rendered sound: where the notes start and end and at what pitch, from the samples
// alone; plus harmonic-content helpers for the band-limit checks, and a timeline builder.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "dos/host.h"

namespace audio_test {

inline constexpr double kRate = 48000.0;

// A note found in the samples: times in ms from sample 0.
struct Note {
    double start_ms;
    double end_ms;
    double hz;
};

// Finds the notes in a signal whose square-wave amplitude is about `amplitude`. A note is a run
// of zero crossings at a steady rate; it starts where the sound reaches half its level (after
// silence) or where the pitch changes (found from the two runs' phase lines, which meet where
// the change happened). Silences shorter than 6 ms are not recognised.
std::vector<Note> find_notes(std::span<const std::int16_t> x, double amplitude);

// Amplitude of the sinusoid at `hz` in x (a whole number of its periods long).
double tone_amplitude(std::span<const double> x, double hz);

// Share of the energy of x that lies outside DC and the harmonics of `hz` (x must hold a whole
// number of periods): what aliasing or any other fault adds.
double inharmonic_energy_ratio(std::span<const double> x, double hz);

// Timeline builder, in the game's terms: set a tone, wait, switch off.
class Tune {
  public:
    explicit Tune(dos::Millis start = 0) : t_(start) {}
    Tune& on(int hz) {
        events_.push_back({t_, hz});
        return *this;
    }
    Tune& off() {
        events_.push_back({t_, 0});
        return *this;
    }
    Tune& wait(int ms) {
        t_ += ms;
        return *this;
    }
    dos::Millis now() const { return t_; }
    const std::vector<dos::SpeakerEvent>& events() const { return events_; }

  private:
    dos::Millis t_;
    std::vector<dos::SpeakerEvent> events_;
};

} // namespace audio_test
