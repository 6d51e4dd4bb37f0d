// Rendering the page's speaker ahead of the clock, block by block.
#include "web/web_audio.h"

namespace web {

void WebAudio::set_enabled(bool on) {
    enabled_ = on;
    if (!on) synth_.reset();
}

void WebAudio::speaker(const dos::SpeakerEvent& event) {
    if (!enabled_) return;
    if (!synth_) {
        if (event.hz <= 0) return; // silence after silence
        synth_.emplace();
        origin_ = event.at;
    }
    synth_->push_at((event.at - origin_ + kLatencyMs) * audio::kSamplesPerMs, event.hz);
}

void WebAudio::render_until(dos::Millis earliest) {
    if (!synth_) return;
    // A change at `earliest` lands at this sample; the synth needs it kLookahead samples before.
    const std::int64_t safe =
        (earliest - origin_ + kLatencyMs) * audio::kSamplesPerMs - audio::Synth::kLookahead;
    const std::int64_t count = safe - synth_->position();
    if (count > 0) {
        block_.resize(static_cast<std::size_t>(count));
        synth_->pull(block_);
        post_(block_);
    }
    // Once the last tone has faded out the synth goes; the next tone starts a new one, with the
    // same samples, since its output depends only on the changes relative to one another.
    if (synth_->idle()) synth_.reset();
}

} // namespace web
