// Live sound loaded on demand: the SDL2 output lives in a module of its own (mudlex-sdl.so),
// so a run that never plays a tone never maps SDL and its audio libraries, and the first frame
// never waits for an audio device to be probed.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/sink.h"

namespace audio {

// One line for --help on how to find out why there is no sound.
const char* live_output_hint();

// Where the SDL module is looked for: beside the executable (a build tree), then in the
// installed module directory relative to it.
std::vector<std::filesystem::path> sdl_module_candidates();

// The SDL module (live sound and the window) opened from the first candidate that loads, for
// dlsym; null, with the loader's reason in `error`, when none does. Opening it again gives the
// same module; it stays mapped for the rest of the run.
void* open_sdl_module(std::string& error);

class LiveAudio final : public Sink {
  public:
    LiveAudio() = default;
    ~LiveAudio() override;
    LiveAudio(const LiveAudio&) = delete;
    LiveAudio& operator=(const LiveAudio&) = delete;

    // Loads the module and opens the device on a thread of its own; the game goes on. Speaker
    // changes that come before the device is ready are kept and played once it is, each at its
    // full length. Later calls do nothing.
    void start();
    // Waits for start()'s thread; true when a device is playing.
    bool ready();
    // Once started: why there is no sound (no module, no device and SDL's reason), or empty
    // when a device plays. Waits for start()'s thread.
    std::string silence();
    // Where to look when there is silence: the package with the module when it was not found,
    // else the system's audio (live_output_hint()).
    std::string silence_hint();

    void speaker(const dos::SpeakerEvent& event) override;
    void finish(dos::Millis end) override;

  private:
    void load();      // start()'s thread
    void wait_load(); // joins it once
    void drain();     // hands kept changes on to the device once it is ready

    std::thread loader_;
    std::atomic<bool> loaded_{false}; // set by the loader thread when it is done
    bool joined_ = false;
    std::mutex mutex_;                    // guards `kept_`
    std::vector<dos::SpeakerEvent> kept_; // changes that came before the device was ready
    void* module_ = nullptr;              // dlopen handle
    std::string silence_;                 // why there is no device, set by the loader
    bool no_module_ = false;              // the module was not found, set by the loader
    Sink* device_ = nullptr;              // made by the module; null: silent
    void (*destroy_)(Sink*) = nullptr;    // the module's own delete
};

} // namespace audio
