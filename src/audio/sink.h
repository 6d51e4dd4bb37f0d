// Where the speaker timeline goes: an audio sink takes the game's speaker changes as they
// happen, and a Tee hands them to several sinks (live output and a WAV file) at once.
#pragma once

#include <vector>

#include "dos/host.h"

namespace audio {

class Sink {
  public:
    virtual ~Sink() = default;
    // A speaker change stamped with the game clock; stamps never decrease.
    virtual void speaker(const dos::SpeakerEvent& event) = 0;
    // The timeline ends at `end` (game clock): play or write out what is left.
    virtual void finish(dos::Millis end) = 0;
};

class Tee : public Sink {
  public:
    void add(Sink& sink) { sinks_.push_back(&sink); } // not owned; must outlive the Tee's use

    void speaker(const dos::SpeakerEvent& event) override {
        for (Sink* s : sinks_) s->speaker(event);
    }
    void finish(dos::Millis end) override {
        for (Sink* s : sinks_) s->finish(end);
    }

  private:
    std::vector<Sink*> sinks_;
};

} // namespace audio
