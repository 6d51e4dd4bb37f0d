// Asking the terminfo database about $TERM before ncurses takes the terminal: newterm() leaves
// memory behind when it fails, a plain lookup does not.
#include "term/terminfo.h"

#include <curses.h>
#include <term.h>
#include <unistd.h>

namespace terminfo {

bool terminal_known() {
    int err = 0;
    if (setupterm(nullptr, STDOUT_FILENO, &err) != OK) return false;
    del_curterm(cur_term);
    return true;
}

} // namespace terminfo
