# The drawing kit's sources, relative to this folder: the native build's and the page's.
set(mudlex_kit_sources kit.cpp)
