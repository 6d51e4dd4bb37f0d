// The entry points of the SDL module (mudlex-sdl.so), looked up with dlsym.
#pragma once

#include "audio/sink.h"

namespace audio {

// Opens the default audio device; null when there is none that works.
using SdlAudioCreate = Sink* (*)();
// Closes and deletes what SdlAudioCreate made.
using SdlAudioDestroy = void (*)(Sink*);

// Why the last SdlAudioCreate made nothing, for the player: SDL's own words.
using SdlAudioError = const char* (*)();

inline constexpr const char* kSdlAudioCreate = "mudlex_sdl_audio_create";
inline constexpr const char* kSdlAudioError = "mudlex_sdl_audio_error";
inline constexpr const char* kSdlAudioDestroy = "mudlex_sdl_audio_destroy";

} // namespace audio
