// A look into the terminfo database apart from the host, whose namespace term.h's own
// "struct term" would collide with.
#pragma once

namespace terminfo {

// True when $TERM names a terminal type the database describes. Leaves nothing loaded.
bool terminal_known();

} // namespace terminfo
