// Capability tables of a few terminal types, as their terminfo entries give them, so that the
// frame writer's tests need neither a terminal nor the database.
#pragma once

#include "term/terminfo.h"

namespace term_test {

// xterm-256color: every motion there is, 256 colours.
inline terminfo::Caps xterm_256color() {
    terminfo::Caps c;
    c.cup = "\x1b[%i%p1%d;%p2%dH";
    c.hpa = "\x1b[%i%p1%dG";
    c.vpa = "\x1b[%i%p1%dd";
    c.cuf = "\x1b[%p1%dC";
    c.cub = "\x1b[%p1%dD";
    c.cuu = "\x1b[%p1%dA";
    c.cud = "\x1b[%p1%dB";
    c.cuf1 = "\x1b[C";
    c.cub1 = "\b";
    c.cuu1 = "\x1b[A";
    c.cud1 = "\n";
    c.cr = "\r";
    c.home = "\x1b[H";
    c.clear = "\x1b[H\x1b[2J";
    c.sgr0 = "\x1b(B\x1b[m";
    c.op = "\x1b[39;49m";
    c.bold = "\x1b[1m";
    c.blink = "\x1b[5m";
    c.rev = "\x1b[7m";
    c.setaf = "\x1b[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m";
    c.setab = "\x1b[%?%p1%{8}%<%t4%p1%d%e%p1%{16}%<%t10%p1%{8}%-%d%e48;5;%p1%d%;m";
    c.civis = "\x1b[?25l";
    c.cnorm = "\x1b[?12l\x1b[?25h";
    c.smcup = "\x1b[?1049h\x1b[22;0;0t";
    c.rmcup = "\x1b[?1049l\x1b[23;0;0t";
    c.colors = 256;
    c.am = c.xenl = c.msgr = true;
    return c;
}

// xterm: the same motions, 8 colours (bright foregrounds become bold).
inline terminfo::Caps xterm_8() {
    terminfo::Caps c = xterm_256color();
    c.setaf = "\x1b[3%p1%dm";
    c.setab = "\x1b[4%p1%dm";
    c.colors = 8;
    return c;
}

// A plain terminal: one-step moves and cursor addressing only, no colours, and attributes
// that must be off before the cursor moves.
inline terminfo::Caps plain() {
    terminfo::Caps c;
    c.cup = "\x1b[%i%p1%d;%p2%dH";
    c.cuf1 = "\x1b[C";
    c.cub1 = "\b";
    c.cuu1 = "\x1b[A";
    c.cud1 = "\n";
    c.cr = "\r";
    c.clear = "\x1b[H\x1b[J";
    c.sgr0 = "\x1b[m\x0f";
    c.bold = "\x1b[1m";
    c.blink = "\x1b[5m";
    c.rev = "\x1b[7m";
    c.am = c.xenl = true;
    return c;
}

// A terminal that wraps as soon as its last column is written (auto margins without the
// delayed wrap, as cons25), which can insert a blank at the cursor.
inline terminfo::Caps wraps_at_once() {
    terminfo::Caps c = xterm_256color();
    c.xenl = false;
    c.ich1 = "\x1b[@";
    return c;
}

} // namespace term_test
