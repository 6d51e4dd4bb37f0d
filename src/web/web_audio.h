// The page's speaker: speaker changes rendered by the shared square-wave synthesizer into 48 kHz
// blocks, each handed on as soon as no later change can alter it, a fixed latency behind the
// game clock so every note keeps its length to the sample.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "audio/renderer.h"
#include "dos/host.h"

namespace web {

class WebAudio {
  public:
    // How far the sound runs behind the game clock: the margin the worklet's queue keeps
    // against a late timer on the page.
    static constexpr dos::Millis kLatencyMs = 50;

    using Post = std::function<void(std::span<const audio::Sample>)>;
    explicit WebAudio(Post post) : post_(std::move(post)) {}

    // Sound on or off, as the player chose; with sound off every change is dropped.
    void set_enabled(bool on);
    bool enabled() const { return enabled_; }

    // A speaker change stamped with the game clock.
    void speaker(const dos::SpeakerEvent& event);

    // Renders and posts every sample that no change at or after `earliest` (game-clock ms) can
    // alter any more. The host calls it with the end of the pause it is about to wait for
    // (no change can come before it ends), or with the clock while it waits for a key.
    void render_until(dos::Millis earliest);

    // A tone or its fade is still to be rendered: the host keeps calling render_until.
    bool sounding() const { return synth_.has_value(); }

  private:
    Post post_;
    bool enabled_ = false;
    std::optional<audio::Synth> synth_; // made at the first change after a silence
    dos::Millis origin_ = 0;            // game-clock time of the synth's sample kLatencyMs * 48
    std::vector<audio::Sample> block_;  // samples being handed on
};

} // namespace web
