# The pixel renderer's sources, relative to this folder. The page draws with the renderer alone;
# the native build adds the frame display and the PNG encoder.
set(mudlex_pixel_render_sources render.cpp scale.cpp)
set(mudlex_pixel_sources ${mudlex_pixel_render_sources} display.cpp png.cpp)
