# The audio layer's sources without SDL, relative to this folder. The page plays through its own
# worklet with the renderer alone; the native build adds the WAV writer and the live output's
# loader.
set(mudlex_audio_render_sources renderer.cpp)
set(mudlex_audio_sources ${mudlex_audio_render_sources} wav.cpp live.cpp)
