// A host that sends the speaker's changes to the audio output and leaves everything else to the
// front end it wraps, so that no front end carries sound code of its own.
#pragma once

#include "audio/sink.h"
#include "dos/host.h"

namespace app {

class SoundHost final : public dos::Host {
  public:
    SoundHost(dos::Host& front, audio::Sink& sound) : front_(front), sound_(sound) {}

    void present(const dos::Screen& screen) override { front_.present(screen); }
    std::optional<std::uint8_t> wait_key(std::optional<dos::Millis> deadline) override {
        return front_.wait_key(deadline);
    }
    void wait_until_seen(const dos::Screen& screen) override { front_.wait_until_seen(screen); }
    dos::Millis now() override { return front_.now(); }
    std::int64_t time_seconds() override { return front_.time_seconds(); }
    void speaker(const dos::SpeakerEvent& event) override { sound_.speaker(event); }
    void status(std::string_view text) override { front_.status(text); }

  private:
    dos::Host& front_;   // shows, reads keys, keeps time
    audio::Sink& sound_; // plays and records
};

} // namespace app
