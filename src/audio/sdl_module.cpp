// The SDL module's entry points: everything that needs SDL lives behind these, so the program
// maps SDL only when it plays sound.
#include <memory>

#include "audio/sdl_module.h"
#include "audio/sdl_output.h"

extern "C" {

__attribute__((visibility("default"))) audio::Sink* mudlex_sdl_audio_create() {
    auto out = std::make_unique<audio::SdlOutput>();
    if (!out->open()) return nullptr;
    return out.release();
}

__attribute__((visibility("default"))) void mudlex_sdl_audio_destroy(audio::Sink* sink) {
    std::unique_ptr<audio::Sink> owned(sink); // closes the device
}

} // extern "C"
