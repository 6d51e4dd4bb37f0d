// The SDL module's entry points: everything that needs SDL lives behind these, so the program
// maps SDL only when it plays sound.
#include <SDL.h>

#include <memory>
#include <string>

#include "audio/sdl_module.h"
#include "audio/sdl_output.h"

namespace {
std::string g_open_error; // why the last create found no device; read after it returns
} // namespace

extern "C" {

__attribute__((visibility("default"))) audio::Sink* mudlex_sdl_audio_create() {
    auto out = std::make_unique<audio::SdlOutput>();
    if (!out->open()) {
        g_open_error = out->error();
        return nullptr;
    }
    g_open_error.clear();
    return out.release();
}

__attribute__((visibility("default"))) const char* mudlex_sdl_audio_error() {
    return g_open_error.c_str();
}

__attribute__((visibility("default"))) void mudlex_sdl_audio_destroy(audio::Sink* sink) {
    { std::unique_ptr<audio::Sink> owned(sink); } // closes the device and the audio subsystem
    // With nothing else of SDL's in use, SDL itself is shut down too, so that it frees what
    // its initialisation kept.
    if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
}

} // extern "C"
