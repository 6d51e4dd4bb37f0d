// Live sound through SDL2 audio: plays the speaker timeline a fixed latency behind the game
// clock, so every note keeps its exact length whatever the device's buffer size.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "audio/renderer.h"
#include "audio/sink.h"

namespace audio {

struct SdlOutputOptions {
    int latency_ms = 40;          // behind the game clock; clamped to 20..50
    int buffer_frames = 480;      // device buffer request (10 ms); must stay below the latency
    double level = kDefaultLevel; // square-wave amplitude, fraction of full scale
    int idle_close_ms = 2000;     // silent this long: the device is closed until the next tone
};

// What the device accepted.
struct SdlObtained {
    int freq = 0;
    int channels = 0;
    std::uint16_t format = 0; // an SDL_AudioFormat
    int frames = 0;           // buffer size in sample frames
    std::string driver;       // SDL's audio driver name
};

// speaker() and finish() may be called from the game thread while SDL's audio thread plays.
// The device is paused once nothing has sounded or been due for a latency (a change that comes
// late but within the latency keeps its place), and resumed by the next tone, with the game
// clock mapped afresh onto the sample clock. A device silent for idle_close_ms is closed,
// so that an idle game has no audio thread at all; the next tone opens it again.
class SdlOutput : public Sink {
  public:
    explicit SdlOutput(SdlOutputOptions options = {});
    ~SdlOutput() override;
    SdlOutput(const SdlOutput&) = delete;
    SdlOutput& operator=(const SdlOutput&) = delete;

    // Starts SDL's audio subsystem (nothing else) and opens the default device, 48 kHz mono
    // signed 16-bit. False with the reason in error() when there is no usable device; the game
    // then simply runs silent.
    bool open();
    // Stops the device and SDL's audio subsystem. Also done by the destructor.
    void close();
    bool is_open() const;
    // True while SDL's device (and its thread) exists; false after a long enough silence.
    bool device_active() const;
    const std::string& error() const { return error_; }
    SdlObtained obtained() const;

    void speaker(const dos::SpeakerEvent& event) override;
    // Switches the speaker off at `end` and waits (at most latency plus a quarter second) for
    // what is queued to be played out.
    void finish(dos::Millis end) override;

    // True while the device is paused because nothing is sounding or due.
    bool paused() const;
    // Waits up to timeout_ms for the device to pause itself; true if it did.
    bool wait_paused(int timeout_ms) const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::string error_;
};

} // namespace audio
