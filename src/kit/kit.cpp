// The drawing kit's routines.
#include "kit/kit.h"

#include <cstdint>

namespace kit {

namespace {

// The kit's arguments are 16-bit values, as on the PC; taking them so keeps every loop and
// every sum below within an int, whatever a caller passes.
int w(int v) {
    return static_cast<std::int16_t>(v);
}

// The console's delay takes an unsigned 16-bit count of milliseconds: a pause argument that is
// negative as a 16-bit value is a long pause there (-25536 waits 40 seconds), not none.
int pause_ms(int v) {
    return static_cast<std::uint16_t>(v);
}

} // namespace

// ---- cursor shape ---------------------------------------------------------------------------

void Kit::initcur() {
    if (cursorstart != -1 || cursorend != -1) return;
    dos::Regs r;
    r.ah = 3;
    r.bh = 0;
    con_.int86(0x10, r, r);
    cursorstart = r.ch;
    cursorend = r.cl;
}

void Kit::cursoroff() {
    initcur();
    dos::Regs r;
    r.ah = 1;
    r.ch = 0x20; // bit 5: cursor not displayed
    r.cl = 0;
    con_.int86(0x10, r, r);
}

void Kit::cursoron() {
    initcur();
    dos::Regs r;
    r.ah = 1;
    r.ch = static_cast<std::uint8_t>(cursorstart & 0xFF);
    r.cl = static_cast<std::uint8_t>(cursorend & 0xFF);
    con_.int86(0x10, r, r);
}

// ---- lines and boxes ------------------------------------------------------------------------

void Kit::hline(int x1, int y1, int x2, int ch) {
    for (int x = x1; x <= x2; ++x) {
        con_.gotoxy(x, y1);
        con_.printf("%c", ch);
    }
}

void Kit::vline(int x1, int y1, int y2, int ch) {
    for (int y = y1; y <= y2; ++y) {
        con_.gotoxy(x1, y);
        con_.printf("%c", ch);
    }
}

void Kit::hline1(int x1, int y1, int x2) {
    hline(w(x1), w(y1), w(x2), 196);
}
void Kit::hline2(int x1, int y1, int x2) {
    hline(w(x1), w(y1), w(x2), 205);
}
void Kit::vline1(int x1, int y1, int y2) {
    vline(w(x1), w(y1), w(y2), 179);
}
void Kit::vline2(int x1, int y1, int y2) {
    vline(w(x1), w(y1), w(y2), 186);
}

void Kit::sides_and_edges(int x1, int y1, int x2, int y2, const FrameChars& c) {
    for (int y = y1; y <= y2; ++y) {
        con_.gotoxy(x1 - 1, y);
        con_.cprintf("%c", c.side);
        con_.gotoxy(x2 + 1, y);
        con_.cprintf("%c", c.side);
    }
    for (int x = x1; x <= x2; ++x) {
        con_.gotoxy(x, y1 - 1);
        con_.cprintf("%c", c.top);
        con_.gotoxy(x, y2 + 1);
        con_.cprintf("%c", c.bottom);
    }
}

void Kit::frame(int x1, int y1, int x2, int y2, const FrameChars& c) {
    x1 = w(x1), y1 = w(y1), x2 = w(x2), y2 = w(y2);
    con_.gotoxy(x1 - 1, y1 - 1);
    con_.cprintf("%c", c.top_left);
    con_.gotoxy(x1 - 1, y2 + 1);
    con_.cprintf("%c", c.bottom_left);
    con_.gotoxy(x2 + 1, y1 - 1);
    con_.cprintf("%c", c.top_right);
    con_.gotoxy(x2 + 1, y2 + 1);
    con_.cprintf("%c", c.bottom_right);
    sides_and_edges(x1, y1, x2, y2, c);
}

void Kit::box1(int x1, int y1, int x2, int y2) {
    frame(x1, y1, x2, y2, {218, 192, 191, 217, 179, 196, 196});
}
void Kit::box2(int x1, int y1, int x2, int y2) {
    frame(x1, y1, x2, y2, {201, 200, 187, 188, 186, 205, 205});
}
void Kit::box3(int x1, int y1, int x2, int y2) {
    frame(x1, y1, x2, y2, {213, 212, 184, 190, 179, 205, 205});
}
void Kit::box4(int x1, int y1, int x2, int y2) {
    frame(x1, y1, x2, y2, {214, 211, 183, 189, 186, 196, 196});
}

void Kit::boxw(int x1, int y1, int x2, int y2) {
    x1 = w(x1), y1 = w(y1), x2 = w(x2), y2 = w(y2);
    // Each corner is a pair of block characters in one output, so the pair's second half lands
    // one column to the right; the edges then run over the left pairs' second halves.
    con_.gotoxy(x1 - 1, y1 - 1);
    con_.cprintf("%c%c", 219, 223);
    con_.gotoxy(x1 - 1, y2 + 1);
    con_.cprintf("%c%c", 219, 220);
    con_.gotoxy(x2 + 1, y1 - 1);
    con_.cprintf("%c%c", 223, 219);
    con_.gotoxy(x2 + 1, y2 + 1);
    con_.cprintf("%c%c", 220, 219);
    sides_and_edges(x1, y1, x2, y2, {219, 219, 223, 220, 219, 223, 220});
}

// ---- wipes ----------------------------------------------------------------------------------

void Kit::wipe(int asci, int x1, int y1, int x2, int y2, int xdelay, int ydelay) {
    x1 = w(x1), y1 = w(y1), x2 = w(x2), y2 = w(y2), xdelay = w(xdelay), ydelay = w(ydelay);
    con_.gotoxy(x1, y1);
    int row = y1;
    while (row <= y2) {
        for (int col = x1; col <= x2; ++col) {
            con_.printf("%c", asci);
            con_.delay(pause_ms(xdelay));
        }
        con_.printf("\n");
        con_.delay(pause_ms(ydelay));
        ++row;
        con_.gotoxy(x1, row);
    }
}

void Kit::clear(int x1, int y1, int x2, int y2, int xdelay, int ydelay) {
    wipe(' ', x1, y1, x2, y2, xdelay, ydelay);
}

void Kit::fill(int asci, int x1, int y1, int x2, int y2, int xdelay, int ydelay) {
    wipe(asci, x1, y1, x2, y2, xdelay, ydelay);
}

// ---- banner ---------------------------------------------------------------------------------

void Kit::bigword(int x, int y, std::string_view word, int asci, int size) {
    x = w(x), y = w(y), size = w(size);
    auto font = con_.font();
    int letter_x = x;
    for (char c : word) {
        if (c == '\0') break;
        auto code = static_cast<unsigned char>(c);
        for (int i = 0; i < 8; ++i) {
            // The font holds codes 0 to 127; a higher code has no glyph and draws nothing.
            std::uint8_t bits =
                code < 128 ? font[static_cast<std::size_t>(code) * 8 + static_cast<std::size_t>(i)]
                           : 0;
            int pixel_x = letter_x;
            for (int mask = 128; mask > 0; mask >>= 1) {
                if ((bits & mask) != 0) {
                    con_.gotoxy(pixel_x, y + i);
                    for (int k = 0; k < size; ++k) con_.printf("%c", asci);
                }
                pixel_x += size;
            }
        }
        letter_x += 8 * size + 1;
    }
}

} // namespace kit
