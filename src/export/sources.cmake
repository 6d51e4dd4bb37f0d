# The export layer's sources without giflib, relative to this folder: the native build's and the
# page's (which makes its GIF with the encoder of its own).
set(mudlex_export_pure_sources export.cpp fold.cpp gif_encode.cpp)
