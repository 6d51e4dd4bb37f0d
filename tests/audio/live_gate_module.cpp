// A stand-in for the SDL module, for the live loader's tests: its device takes as long to open
// as the test wants. MUDLEX_TEST_MODULE_GATE names two descriptors, "ENTERED RELEASE": opening
// writes a byte to ENTERED, then waits for a byte on RELEASE, and finds no device.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "audio/sdl_module.h"

extern "C" {

__attribute__((visibility("default"))) audio::Sink* mudlex_sdl_audio_create() {
    const char* gate = std::getenv("MUDLEX_TEST_MODULE_GATE");
    int entered = -1, release = -1;
    if (gate == nullptr || std::sscanf(gate, "%d %d", &entered, &release) != 2) return nullptr;
    const char byte = 'e';
    if (::write(entered, &byte, 1) != 1) return nullptr;
    char got = 0;
    while (::read(release, &got, 1) < 0) {}
    return nullptr;
}

__attribute__((visibility("default"))) void mudlex_sdl_audio_destroy(audio::Sink* sink) {
    delete sink;
}

} // extern "C"
