# The replay layer's pure sources, relative to this folder: the native build's and the page's.
set(mudlex_replay_sources recording.cpp recorder.cpp player.cpp link.cpp)
