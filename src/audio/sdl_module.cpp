// The SDL module's entry points: everything that needs SDL lives behind these, so the program
// maps SDL only when it plays sound.
#include <SDL.h>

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
    { std::unique_ptr<audio::Sink> owned(sink); } // closes the device and the audio subsystem
    // With nothing else of SDL's in use, SDL itself is shut down too, so that it frees what
    // its initialisation kept.
    if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
}

} // extern "C"
