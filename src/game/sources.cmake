# The game's sources, relative to this folder: the native build's and the page's.
set(mudlex_game_sources game.cpp hiscore.cpp)
