// Random work on the console's screen, for the tests of its change marks and of the front ends
// that draw from them: every operation that writes to the screen or moves its cursor, mostly
// ones that keep the screen busy, now and then one that clears it or changes the mode.
#pragma once

#include <cstdint>
#include <random>
#include <string>

#include "dos/console.h"
#include "dos/virtual_host.h"

namespace test_support {

// Does one random operation on `con` (whose host is `host`, for typed lines) and names it, for a
// failure's message.
inline std::string random_screen_op(dos::Console& con, dos::VirtualHost& host, std::mt19937& rng) {
    const auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    // A byte for the screen: mostly printable, sometimes a control code the console acts on.
    const auto byte = [&]() -> std::uint8_t {
        static constexpr std::uint8_t kControls[] = {7, 8, 9, 10, 13};
        if (pick(8) == 0) return kControls[pick(5)];
        return static_cast<std::uint8_t>(pick(6) == 0 ? 128 + pick(128) : 32 + pick(96));
    };
    switch (pick(13)) {
    case 0:
        for (int n = 1 + pick(12); n > 0; --n) con.put_plain(byte());
        return "put_plain";
    case 1:
        for (int n = 1 + pick(12); n > 0; --n) con.put_console(byte());
        return "put_console";
    case 2: // sometimes off the screen, which is ignored
        con.gotoxy(pick(83), pick(28));
        return "gotoxy";
    case 3: // blink included
        con.textcolor(pick(256));
        return "textcolor";
    case 4:
        con.cprintf("%3d%c%s\t", pick(2000) - 1000, 32 + pick(200), "ab\rc");
        return "cprintf";
    case 5:
        con.printf("x\b%s\n", "yz");
        return "printf";
    case 6: // the bottom row filled to the end: a scroll, plain or console
        con.gotoxy(1 + pick(con.screen().cols()), dos::kRows);
        for (int n = con.screen().cols(); n > 0; --n)
            pick(2) ? con.put_plain('s') : con.put_console('S');
        return "scroll";
    case 7:
        if (pick(4) == 0) {
            con.clrscr();
            return "clrscr";
        }
        pick(2) ? con.highvideo() : con.normvideo();
        return "highvideo/normvideo";
    case 8:
        if (pick(6) == 0) {
            con.textmode(pick(4));
            return "textmode";
        }
        con.textcolor(pick(16) | 0x80);
        return "textcolor blink";
    case 9:
        if (pick(6) == 0) {
            con.system(pick(2) ? "mode co40" : "MODE  CO80");
            return "system";
        }
        con.put_console(static_cast<std::uint8_t>(pick(256)));
        return "put_console any";
    case 10: { // the cursor's shape, shown or hidden
        dos::Regs in, out;
        in.ah = 1;
        in.ch = static_cast<std::uint8_t>(pick(3) == 0 ? 0x20 : pick(9));
        in.cl = static_cast<std::uint8_t>(pick(9));
        con.int86(0x10, in, out);
        return "int86 cursor shape";
    }
    case 11: { // a typed line, echoed and edited
        std::string typed;
        for (int n = 1 + pick(10); n > 0; --n) {
            const int k = pick(10);
            typed.push_back(k == 0 ? '\b' : k == 1 ? '\t' : static_cast<char>('a' + pick(26)));
        }
        if (pick(4) == 0)
            typed += "\x1b"
                     "q";
        host.line(typed);
        std::string line;
        con.gets(line);
        return "gets";
    }
    default: {
        const int x = 1 + pick(con.screen().cols()), y = 1 + pick(dos::kRows);
        con.gotoxy(x, y);
        con.put_console(static_cast<std::uint8_t>(1 + pick(255)));
        return "one cell";
    }
    }
}

} // namespace test_support
