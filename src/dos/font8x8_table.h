// The 8x8 font of all 256 codes, drawn here pixel by pixel: capitals and digits in 2-pixel strokes
// so they hold up when enlarged to a banner, the rightmost column of text left blank so letters
// stand apart, while box pieces, blocks and shades run to the cell's edges so they join.
//
// A table made at compile time, for the font's own files: font8x8.h gives it to the rest, and
// the 8x16 font is built from it at compile time too.
#pragma once

#include <array>
#include <cstdint>

namespace dos::font8x8_table {

struct Glyph {
    int code;                         // character code, 0..255
    std::array<std::uint8_t, 8> rows; // top row first, bit 7 the leftmost pixel
};

// Never defined as constexpr: reaching one of these while the table is built at compile time
// makes the build fail, and the function's name in the error says what is wrong.
inline void glyph_row_must_be_eight_dots_or_xs() {}
inline void glyph_code_outside_0_to_255_or_drawn_twice() {}
inline void glyph_missing_for_some_code() {}

// One row of pixels: exactly eight characters ('.' blank, 'X' ink). A row of another length
// does not bind to the parameter at all.
consteval std::uint8_t row_bits(const char (&row)[9]) {
    unsigned bits = 0;
    for (int i = 0; i < 8; ++i) {
        bits <<= 1;
        if (row[i] == 'X') {
            bits |= 1;
        } else if (row[i] != '.') {
            glyph_row_must_be_eight_dots_or_xs();
        }
    }
    return static_cast<std::uint8_t>(bits);
}

consteval Glyph glyph(int code, const char (&r0)[9], const char (&r1)[9], const char (&r2)[9],
                      const char (&r3)[9], const char (&r4)[9], const char (&r5)[9],
                      const char (&r6)[9], const char (&r7)[9]) {
    return {code,
            {row_bits(r0), row_bits(r1), row_bits(r2), row_bits(r3), row_bits(r4), row_bits(r5),
             row_bits(r6), row_bits(r7)}};
}

// clang-format off
inline constexpr Glyph kGlyphs[] = {
    glyph(0x00, "........", // blank
                "........",
                "........",
                "........",
                "........",
                "........",
                "........",
                "........"),

    glyph(0x01, ".XXXXXX.", // ☺
                "X......X",
                "X.X..X.X",
                "X......X",
                "X.XXXX.X",
                "X..XX..X",
                "X......X",
                ".XXXXXX."),

    glyph(0x02, ".XXXXXX.", // ☻
                "XXXXXXXX",
                "XX.XX.XX",
                "XXXXXXXX",
                "XX....XX",
                "XXX..XXX",
                "XXXXXXXX",
                ".XXXXXX."),

    glyph(0x03, ".XX.XX..", // ♥
                "XXXXXXX.",
                "XXXXXXX.",
                "XXXXXXX.",
                ".XXXXX..",
                "..XXX...",
                "...X....",
                "........"),

    glyph(0x04, "...X....", // ♦
                "..XXX...",
                ".XXXXX..",
                "XXXXXXX.",
                ".XXXXX..",
                "..XXX...",
                "...X....",
                "........"),

    glyph(0x05, "..XXX...", // ♣
                "..XXX...",
                "XX.X.XX.",
                "XXXXXXX.",
                "XX.X.XX.",
                "...X....",
                "..XXX...",
                "........"),

    glyph(0x06, "...X....", // ♠
                "..XXX...",
                ".XXXXX..",
                "XXXXXXX.",
                "XXXXXXX.",
                "...X....",
                "..XXX...",
                "........"),

    glyph(0x07, "........", // •
                "........",
                "...XX...",
                "..XXXX..",
                "..XXXX..",
                "...XX...",
                "........",
                "........"),

    glyph(0x08, "XXXXXXXX", // ◘
                "XXXXXXXX",
                "XXX..XXX",
                "XX....XX",
                "XX....XX",
                "XXX..XXX",
                "XXXXXXXX",
                "XXXXXXXX"),

    glyph(0x09, "........", // ○
                "..XXXX..",
                ".XX..XX.",
                ".X....X.",
                ".X....X.",
                ".XX..XX.",
                "..XXXX..",
                "........"),

    glyph(0x0A, "XXXXXXXX", // ◙
                "XX....XX",
                "X..XX..X",
                "X.XXXX.X",
                "X.XXXX.X",
                "X..XX..X",
                "XX....XX",
                "XXXXXXXX"),

    glyph(0x0B, "....XXXX", // ♂
                ".....XXX",
                "....XX.X",
                ".XXXX...",
                "XX..XX..",
                "XX..XX..",
                ".XXXX...",
                "........"),

    glyph(0x0C, "..XXXX..", // ♀
                ".XX..XX.",
                ".XX..XX.",
                "..XXXX..",
                "...XX...",
                ".XXXXXX.",
                "...XX...",
                "........"),

    glyph(0x0D, "...XXX..", // ♪
                "...X.XX.",
                "...X....",
                "...X....",
                ".XXX....",
                "XXXX....",
                ".XX.....",
                "........"),

    glyph(0x0E, ".XXXXXX.", // ♫
                ".XX..XX.",
                ".XX..XX.",
                ".XX..XX.",
                ".XX.XXX.",
                "XXX.XX..",
                "XX......",
                "........"),

    glyph(0x0F, "X..XX..X", // ☼
                ".X.XX.X.",
                "..XXXX..",
                "XXX..XXX",
                "XXX..XXX",
                "..XXXX..",
                ".X.XX.X.",
                "X..XX..X"),

    glyph(0x10, "X.......", // ►
                "XXX.....",
                "XXXXX...",
                "XXXXXXX.",
                "XXXXX...",
                "XXX.....",
                "X.......",
                "........"),

    glyph(0x11, "......X.", // ◄
                "....XXX.",
                "..XXXXX.",
                "XXXXXXX.",
                "..XXXXX.",
                "....XXX.",
                "......X.",
                "........"),

    glyph(0x12, "..XX....", // ↕
                ".XXXX...",
                "XXXXXX..",
                "..XX....",
                "XXXXXX..",
                ".XXXX...",
                "..XX....",
                "........"),

    glyph(0x13, "XX..XX..", // ‼
                "XX..XX..",
                "XX..XX..",
                "XX..XX..",
                "XX..XX..",
                "........",
                "XX..XX..",
                "........"),

    glyph(0x14, ".XXXXXX.", // ¶
                "XXXX.XX.",
                "XXXX.XX.",
                ".XXX.XX.",
                "...X.XX.",
                "...X.XX.",
                "...X.XX.",
                "........"),

    glyph(0x15, "..XXXX..", // §
                ".XX.....",
                "..XXX...",
                ".XX.XX..",
                "..XXX...",
                "....XX..",
                ".XXXX...",
                "........"),

    glyph(0x16, "........", // ▬
                "........",
                "........",
                "........",
                "XXXXXXX.",
                "XXXXXXX.",
                "XXXXXXX.",
                "........"),

    glyph(0x17, "..XX....", // ↨
                ".XXXX...",
                "XXXXXX..",
                "..XX....",
                "XXXXXX..",
                ".XXXX...",
                "..XX....",
                "XXXXXXX."),

    glyph(0x18, "..XX....", // ↑
                ".XXXX...",
                "XXXXXX..",
                "..XX....",
                "..XX....",
                "..XX....",
                "..XX....",
                "........"),

    glyph(0x19, "..XX....", // ↓
                "..XX....",
                "..XX....",
                "..XX....",
                "XXXXXX..",
                ".XXXX...",
                "..XX....",
                "........"),

    glyph(0x1A, "........", // →
                "...XX...",
                "....XX..",
                "XXXXXXX.",
                "....XX..",
                "...XX...",
                "........",
                "........"),

    glyph(0x1B, "........", // ←
                "..XX....",
                ".XX.....",
                "XXXXXXX.",
                ".XX.....",
                "..XX....",
                "........",
                "........"),

    glyph(0x1C, "........", // ∟
                "........",
                "XX......",
                "XX......",
                "XX......",
                "XXXXXXX.",
                "........",
                "........"),

    glyph(0x1D, "........", // ↔
                "..X..X..",
                ".XX..XX.",
                "XXXXXXXX",
                ".XX..XX.",
                "..X..X..",
                "........",
                "........"),

    glyph(0x1E, "........", // ▲
                "...X....",
                "..XXX...",
                ".XXXXX..",
                "XXXXXXX.",
                "XXXXXXX.",
                "........",
                "........"),

    glyph(0x1F, "........", // ▼
                "XXXXXXX.",
                "XXXXXXX.",
                ".XXXXX..",
                "..XXX...",
                "...X....",
                "........",
                "........"),

    glyph(' ', "........",
               "........",
               "........",
               "........",
               "........",
               "........",
               "........",
               "........"),

    glyph('!', "..XX....",
               ".XXXX...",
               ".XXXX...",
               "..XX....",
               "..XX....",
               "........",
               "..XX....",
               "........"),

    glyph('"', ".XX.XX..",
               ".XX.XX..",
               ".XX.XX..",
               "........",
               "........",
               "........",
               "........",
               "........"),

    glyph('#', ".XX.XX..",
               ".XX.XX..",
               "XXXXXXX.",
               ".XX.XX..",
               "XXXXXXX.",
               ".XX.XX..",
               ".XX.XX..",
               "........"),

    glyph('$', "..XX....",
               ".XXXXX..",
               "XX......",
               ".XXXX...",
               "....XX..",
               "XXXXX...",
               "..XX....",
               "........"),

    glyph('%', "........",
               "XX...XX.",
               "XX..XX..",
               "...XX...",
               "..XX....",
               ".XX..XX.",
               "XX...XX.",
               "........"),

    glyph('&', "..XXX...",
               ".XX.XX..",
               "..XXX...",
               ".XXX.XX.",
               "XX.XXX..",
               "XX..XX..",
               ".XXX.XX.",
               "........"),

    glyph('\'', "..XX....",
                "..XX....",
                ".XX.....",
                "........",
                "........",
                "........",
                "........",
                "........"),

    glyph('(', "....XX..",
               "...XX...",
               "..XX....",
               "..XX....",
               "..XX....",
               "...XX...",
               "....XX..",
               "........"),

    glyph(')', ".XX.....",
               "..XX....",
               "...XX...",
               "...XX...",
               "...XX...",
               "..XX....",
               ".XX.....",
               "........"),

    glyph('*', "........",
               ".XX..XX.",
               "..XXXX..",
               "XXXXXXX.",
               "..XXXX..",
               ".XX..XX.",
               "........",
               "........"),

    glyph('+', "........",
               "..XX....",
               "..XX....",
               "XXXXXX..",
               "..XX....",
               "..XX....",
               "........",
               "........"),

    glyph(',', "........",
               "........",
               "........",
               "........",
               "........",
               "..XX....",
               "..XX....",
               ".XX....."),

    glyph('-', "........",
               "........",
               "........",
               "XXXXXX..",
               "........",
               "........",
               "........",
               "........"),

    glyph('.', "........",
               "........",
               "........",
               "........",
               "........",
               "..XX....",
               "..XX....",
               "........"),

    glyph('/', ".....XX.",
               "....XX..",
               "...XX...",
               "..XX....",
               ".XX.....",
               "XX......",
               "X.......",
               "........"),

    glyph('0', ".XXXX...",
               "XX..XX..",
               "XX.XXX..",
               "XXXXXX..",
               "XXX.XX..",
               "XX..XX..",
               ".XXXX...",
               "........"),

    glyph('1', "..XX....",
               ".XXX....",
               "..XX....",
               "..XX....",
               "..XX....",
               "..XX....",
               "XXXXXX..",
               "........"),

    glyph('2', ".XXXX...",
               "XX..XX..",
               "....XX..",
               "..XXX...",
               ".XX.....",
               "XX......",
               "XXXXXX..",
               "........"),

    glyph('3', ".XXXX...",
               "XX..XX..",
               "....XX..",
               "..XXX...",
               "....XX..",
               "XX..XX..",
               ".XXXX...",
               "........"),

    glyph('4', "...XXX..",
               "..XXXX..",
               ".XX.XX..",
               "XX..XX..",
               "XXXXXXX.",
               "....XX..",
               "....XX..",
               "........"),

    glyph('5', "XXXXXX..",
               "XX......",
               "XXXXX...",
               "....XX..",
               "....XX..",
               "XX..XX..",
               ".XXXX...",
               "........"),

    glyph('6', "..XXX...",
               ".XX.....",
               "XX......",
               "XXXXX...",
               "XX..XX..",
               "XX..XX..",
               ".XXXX...",
               "........"),

    glyph('7', "XXXXXX..",
               "XX..XX..",
               "....XX..",
               "...XX...",
               "..XX....",
               "..XX....",
               "..XX....",
               "........"),

    glyph('8', ".XXXX...",
               "XX..XX..",
               "XX..XX..",
               ".XXXX...",
               "XX..XX..",
               "XX..XX..",
               ".XXXX...",
               "........"),

    glyph('9', ".XXXX...",
               "XX..XX..",
               "XX..XX..",
               ".XXXXX..",
               "....XX..",
               "...XX...",
               ".XXX....",
               "........"),

    glyph(':', "........",
               "..XX....",
               "..XX....",
               "........",
               "........",
               "..XX....",
               "..XX....",
               "........"),

    glyph(';', "........",
               "..XX....",
               "..XX....",
               "........",
               "........",
               "..XX....",
               "..XX....",
               ".XX....."),

    glyph('<', "...XX...",
               "..XX....",
               ".XX.....",
               "XX......",
               ".XX.....",
               "..XX....",
               "...XX...",
               "........"),

    glyph('=', "........",
               "........",
               "XXXXXX..",
               "........",
               "........",
               "XXXXXX..",
               "........",
               "........"),

    glyph('>', "XX......",
               ".XX.....",
               "..XX....",
               "...XX...",
               "..XX....",
               ".XX.....",
               "XX......",
               "........"),

    glyph('?', ".XXXX...",
               "XX..XX..",
               "....XX..",
               "...XX...",
               "..XX....",
               "........",
               "..XX....",
               "........"),

    glyph('@', ".XXXXX..",
               "XX...XX.",
               "XX.XXXX.",
               "XX.XXXX.",
               "XX.XXX..",
               "XX......",
               ".XXXX...",
               "........"),

    glyph('A', "..XXX...",
               ".XX.XX..",
               "XX...XX.",
               "XX...XX.",
               "XXXXXXX.",
               "XX...XX.",
               "XX...XX.",
               "........"),

    glyph('B', "XXXXXX..",
               "XX...XX.",
               "XX...XX.",
               "XXXXXX..",
               "XX...XX.",
               "XX...XX.",
               "XXXXXX..",
               "........"),

    glyph('C', ".XXXXX..",
               "XX...XX.",
               "XX......",
               "XX......",
               "XX......",
               "XX...XX.",
               ".XXXXX..",
               "........"),

    glyph('D', "XXXXX...",
               "XX..XX..",
               "XX...XX.",
               "XX...XX.",
               "XX...XX.",
               "XX..XX..",
               "XXXXX...",
               "........"),

    glyph('E', "XXXXXXX.",
               "XX......",
               "XX......",
               "XXXXXX..",
               "XX......",
               "XX......",
               "XXXXXXX.",
               "........"),

    glyph('F', "XXXXXXX.",
               "XX......",
               "XX......",
               "XXXXXX..",
               "XX......",
               "XX......",
               "XX......",
               "........"),

    glyph('G', ".XXXXX..",
               "XX...XX.",
               "XX......",
               "XX.XXXX.",
               "XX...XX.",
               "XX...XX.",
               ".XXXXX..",
               "........"),

    glyph('H', "XX...XX.",
               "XX...XX.",
               "XX...XX.",
               "XXXXXXX.",
               "XX...XX.",
               "XX...XX.",
               "XX...XX.",
               "........"),

    glyph('I', "XXXXXX..",
               "..XX....",
               "..XX....",
               "..XX....",
               "..XX....",
               "..XX....",
               "XXXXXX..",
               "........"),

    glyph('J', "...XXXX.",
               "....XX..",
               "....XX..",
               "....XX..",
               "XX..XX..",
               "XX..XX..",
               ".XXXX...",
               "........"),

    glyph('K', "XX...XX.",
               "XX..XX..",
               "XX.XX...",
               "XXXX....",
               "XX.XX...",
               "XX..XX..",
               "XX...XX.",
               "........"),

    glyph('L', "XX......",
               "XX......",
               "XX......",
               "XX......",
               "XX......",
               "XX......",
               "XXXXXXX.",
               "........"),

    glyph('M', "XX...XX.",
               "XXX.XXX.",
               "XXXXXXX.",
               "XX.X.XX.",
               "XX...XX.",
               "XX...XX.",
               "XX...XX.",
               "........"),

    glyph('N', "XX...XX.",
               "XXX..XX.",
               "XXXX.XX.",
               "XX.XXXX.",
               "XX..XXX.",
               "XX...XX.",
               "XX...XX.",
               "........"),

    glyph('O', ".XXXXX..",
               "XX...XX.",
               "XX...XX.",
               "XX...XX.",
               "XX...XX.",
               "XX...XX.",
               ".XXXXX..",
               "........"),

    glyph('P', "XXXXXX..",
               "XX...XX.",
               "XX...XX.",
               "XXXXXX..",
               "XX......",
               "XX......",
               "XX......",
               "........"),

    glyph('Q', ".XXXXX..",
               "XX...XX.",
               "XX...XX.",
               "XX...XX.",
               "XX.X.XX.",
               "XX..XX..",
               ".XXX.XX.",
               "........"),

    glyph('R', "XXXXXX..",
               "XX...XX.",
               "XX...XX.",
               "XXXXXX..",
               "XX.XX...",
               "XX..XX..",
               "XX...XX.",
               "........"),

    glyph('S', ".XXXXX..",
               "XX...XX.",
               "XX......",
               ".XXXXX..",
               ".....XX.",
               "XX...XX.",
               ".XXXXX..",
               "........"),

    glyph('T', "XXXXXX..",
               "..XX....",
               "..XX....",
               "..XX....",
               "..XX....",
               "..XX....",
               "..XX....",
               "........"),

    glyph('U', "XX...XX.",
               "XX...XX.",
               "XX...XX.",
               "XX...XX.",
               "XX...XX.",
               "XX...XX.",
               ".XXXXX..",
               "........"),

    glyph('V', "XX...XX.",
               "XX...XX.",
               "XX...XX.",
               "XX...XX.",
               ".XX.XX..",
               "..XXX...",
               "...X....",
               "........"),

    glyph('W', "XX...XX.",
               "XX...XX.",
               "XX...XX.",
               "XX.X.XX.",
               "XXXXXXX.",
               "XXX.XXX.",
               "XX...XX.",
               "........"),

    glyph('X', "XX...XX.",
               "XX...XX.",
               ".XX.XX..",
               "..XXX...",
               ".XX.XX..",
               "XX...XX.",
               "XX...XX.",
               "........"),

    glyph('Y', "XX..XX..",
               "XX..XX..",
               "XX..XX..",
               ".XXXX...",
               "..XX....",
               "..XX....",
               "..XX....",
               "........"),

    glyph('Z', "XXXXXXX.",
               ".....XX.",
               "....XX..",
               "...XX...",
               "..XX....",
               ".XX.....",
               "XXXXXXX.",
               "........"),

    glyph('[', ".XXXX...",
               ".XX.....",
               ".XX.....",
               ".XX.....",
               ".XX.....",
               ".XX.....",
               ".XXXX...",
               "........"),

    glyph('\\', "XX......",
                ".XX.....",
                "..XX....",
                "...XX...",
                "....XX..",
                ".....XX.",
                "......X.",
                "........"),

    glyph(']', ".XXXX...",
               "...XX...",
               "...XX...",
               "...XX...",
               "...XX...",
               "...XX...",
               ".XXXX...",
               "........"),

    glyph('^', "...X....",
               "..XXX...",
               ".XX.XX..",
               "XX...XX.",
               "........",
               "........",
               "........",
               "........"),

    glyph('_', "........",
               "........",
               "........",
               "........",
               "........",
               "........",
               "........",
               "XXXXXXXX"),

    glyph('`', "..XX....",
               "..XX....",
               "...XX...",
               "........",
               "........",
               "........",
               "........",
               "........"),

    glyph('a', "........",
               "........",
               ".XXXX...",
               "....XX..",
               ".XXXXX..",
               "XX..XX..",
               ".XXX.XX.",
               "........"),

    glyph('b', "XX......",
               "XX......",
               "XXXXX...",
               "XX..XX..",
               "XX..XX..",
               "XX..XX..",
               "XXXXX...",
               "........"),

    glyph('c', "........",
               "........",
               ".XXXX...",
               "XX..XX..",
               "XX......",
               "XX..XX..",
               ".XXXX...",
               "........"),

    glyph('d', "....XX..",
               "....XX..",
               ".XXXXX..",
               "XX..XX..",
               "XX..XX..",
               "XX..XX..",
               ".XXXXX..",
               "........"),

    glyph('e', "........",
               "........",
               ".XXXX...",
               "XX..XX..",
               "XXXXXX..",
               "XX......",
               ".XXXX...",
               "........"),

    glyph('f', "..XXX...",
               ".XX.XX..",
               ".XX.....",
               "XXXX....",
               ".XX.....",
               ".XX.....",
               "XXXX....",
               "........"),

    glyph('g', "........",
               "........",
               ".XXX.XX.",
               "XX..XX..",
               "XX..XX..",
               ".XXXXX..",
               "....XX..",
               "XXXXX..."),

    glyph('h', "XX......",
               "XX......",
               "XX.XX...",
               "XXX.XX..",
               "XX..XX..",
               "XX..XX..",
               "XX..XX..",
               "........"),

    glyph('i', "..XX....",
               "........",
               ".XXX....",
               "..XX....",
               "..XX....",
               "..XX....",
               ".XXXX...",
               "........"),

    glyph('j', "....XX..",
               "........",
               "...XXX..",
               "....XX..",
               "....XX..",
               "XX..XX..",
               "XX..XX..",
               ".XXXX..."),

    glyph('k', "XX......",
               "XX......",
               "XX..XX..",
               "XX.XX...",
               "XXXX....",
               "XX.XX...",
               "XX..XX..",
               "........"),

    glyph('l', ".XXX....",
               "..XX....",
               "..XX....",
               "..XX....",
               "..XX....",
               "..XX....",
               ".XXXX...",
               "........"),

    glyph('m', "........",
               "........",
               "XXX.XX..",
               "XXXXXXX.",
               "XX.X.XX.",
               "XX.X.XX.",
               "XX.X.XX.",
               "........"),

    glyph('n', "........",
               "........",
               "XXXXX...",
               "XX..XX..",
               "XX..XX..",
               "XX..XX..",
               "XX..XX..",
               "........"),

    glyph('o', "........",
               "........",
               ".XXXX...",
               "XX..XX..",
               "XX..XX..",
               "XX..XX..",
               ".XXXX...",
               "........"),

    glyph('p', "........",
               "........",
               "XXXXX...",
               "XX..XX..",
               "XX..XX..",
               "XXXXX...",
               "XX......",
               "XX......"),

    glyph('q', "........",
               "........",
               ".XXXXX..",
               "XX..XX..",
               "XX..XX..",
               ".XXXXX..",
               "....XX..",
               "....XXX."),

    glyph('r', "........",
               "........",
               "XX.XXX..",
               "XXX.XX..",
               "XX......",
               "XX......",
               "XX......",
               "........"),

    glyph('s', "........",
               "........",
               ".XXXXX..",
               "XX......",
               ".XXXX...",
               "....XX..",
               "XXXXX...",
               "........"),

    glyph('t', ".XX.....",
               ".XX.....",
               "XXXXX...",
               ".XX.....",
               ".XX.....",
               ".XX.XX..",
               "..XXX...",
               "........"),

    glyph('u', "........",
               "........",
               "XX..XX..",
               "XX..XX..",
               "XX..XX..",
               "XX..XX..",
               ".XXX.XX.",
               "........"),

    glyph('v', "........",
               "........",
               "XX..XX..",
               "XX..XX..",
               "XX..XX..",
               ".XXXX...",
               "..XX....",
               "........"),

    glyph('w', "........",
               "........",
               "XX...XX.",
               "XX.X.XX.",
               "XX.X.XX.",
               "XXXXXXX.",
               ".XX.XX..",
               "........"),

    glyph('x', "........",
               "........",
               "XX..XX..",
               ".XXXX...",
               "..XX....",
               ".XXXX...",
               "XX..XX..",
               "........"),

    glyph('y', "........",
               "........",
               "XX..XX..",
               "XX..XX..",
               "XX..XX..",
               ".XXXXX..",
               "....XX..",
               "XXXXX..."),

    glyph('z', "........",
               "........",
               "XXXXXX..",
               "...XX...",
               "..XX....",
               ".XX.....",
               "XXXXXX..",
               "........"),

    glyph('{', "...XXX..",
               "..XX....",
               "..XX....",
               "XXX.....",
               "..XX....",
               "..XX....",
               "...XXX..",
               "........"),

    glyph('|', "..XX....",
               "..XX....",
               "..XX....",
               "..XX....",
               "..XX....",
               "..XX....",
               "..XX....",
               "........"),

    glyph('}', "XXX.....",
               "..XX....",
               "..XX....",
               "...XXX..",
               "..XX....",
               "..XX....",
               "XXX.....",
               "........"),

    glyph('~', ".XXX.XX.",
               "XX.XXX..",
               "........",
               "........",
               "........",
               "........",
               "........",
               "........"),

    glyph(0x7F, "...X....", // ⌂
                "..XXX...",
                ".XX.XX..",
                "XX...XX.",
                "XX...XX.",
                "XX...XX.",
                "XXXXXXX.",
                "........"),

    // Accented letters, currency signs and the small signs of the upper half. Letters under a
    // two-row accent have a body one row shorter, so a blank row keeps the accent apart.
    glyph(0x80, ".XXXXX..", // Ç
                "XX...XX.",
                "XX......",
                "XX......",
                "XX...XX.",
                ".XXXXX..",
                "...XX...",
                "..XX...."),

    glyph(0x81, "XX..XX..", // ü
                "........",
                "XX..XX..",
                "XX..XX..",
                "XX..XX..",
                "XX..XX..",
                ".XXX.XX.",
                "........"),

    glyph(0x82, "...XX...", // é
                "..XX....",
                "........",
                ".XXXX...",
                "XXXXXX..",
                "XX......",
                ".XXXX...",
                "........"),

    glyph(0x83, "..XX....", // â
                ".X..X...",
                "........",
                ".XXXXX..",
                "XX..XX..",
                "XX..XX..",
                ".XXX.XX.",
                "........"),

    glyph(0x84, "XX..XX..", // ä
                "........",
                ".XXXX...",
                "....XX..",
                ".XXXXX..",
                "XX..XX..",
                ".XXX.XX.",
                "........"),

    glyph(0x85, ".XX.....", // à
                "..XX....",
                "........",
                ".XXXXX..",
                "XX..XX..",
                "XX..XX..",
                ".XXX.XX.",
                "........"),

    glyph(0x86, "..XX....", // å
                ".X..X...",
                "..XX....",
                ".XXXXX..",
                "XX..XX..",
                "XX..XX..",
                ".XXX.XX.",
                "........"),

    glyph(0x87, "........", // ç
                "........",
                ".XXXX...",
                "XX..XX..",
                "XX......",
                "XX..XX..",
                ".XXXX...",
                "..XX...."),

    glyph(0x88, "..XX....", // ê
                ".X..X...",
                "........",
                ".XXXX...",
                "XXXXXX..",
                "XX......",
                ".XXXX...",
                "........"),

    glyph(0x89, "XX..XX..", // ë
                "........",
                ".XXXX...",
                "XX..XX..",
                "XXXXXX..",
                "XX......",
                ".XXXX...",
                "........"),

    glyph(0x8A, ".XX.....", // è
                "..XX....",
                "........",
                ".XXXX...",
                "XXXXXX..",
                "XX......",
                ".XXXX...",
                "........"),

    glyph(0x8B, "XX..XX..", // ï
                "........",
                ".XXX....",
                "..XX....",
                "..XX....",
                "..XX....",
                ".XXXX...",
                "........"),

    glyph(0x8C, "..XX....", // î
                ".X..X...",
                "........",
                ".XXX....",
                "..XX....",
                "..XX....",
                ".XXXX...",
                "........"),

    glyph(0x8D, ".XX.....", // ì
                "..XX....",
                "........",
                ".XXX....",
                "..XX....",
                "..XX....",
                ".XXXX...",
                "........"),

    glyph(0x8E, "XX...XX.", // Ä
                "..XXX...",
                ".XX.XX..",
                "XX...XX.",
                "XXXXXXX.",
                "XX...XX.",
                "XX...XX.",
                "........"),

    glyph(0x8F, "..XXX...", // Å
                ".XX.XX..",
                "..XXX...",
                ".XX.XX..",
                "XX...XX.",
                "XXXXXXX.",
                "XX...XX.",
                "........"),

    glyph(0x90, "....XX..", // É
                "XXXXXXX.",
                "XX......",
                "XXXXX...",
                "XX......",
                "XX......",
                "XXXXXXX.",
                "........"),

    glyph(0x91, "........", // æ
                "........",
                "XXX.XX..",
                "...XX.X.",
                ".XXXXXX.",
                "XX.X....",
                ".XX.XXX.",
                "........"),

    glyph(0x92, ".XXXXXX.", // Æ
                "XX.XX...",
                "XX.XX...",
                "XXXXXXX.",
                "XX.XX...",
                "XX.XX...",
                "XX.XXXX.",
                "........"),

    glyph(0x93, "..XX....", // ô
                ".X..X...",
                "........",
                ".XXXX...",
                "XX..XX..",
                "XX..XX..",
                ".XXXX...",
                "........"),

    glyph(0x94, "XX..XX..", // ö
                "........",
                ".XXXX...",
                "XX..XX..",
                "XX..XX..",
                "XX..XX..",
                ".XXXX...",
                "........"),

    glyph(0x95, ".XX.....", // ò
                "..XX....",
                "........",
                ".XXXX...",
                "XX..XX..",
                "XX..XX..",
                ".XXXX...",
                "........"),

    glyph(0x96, "..XX....", // û
                ".X..X...",
                "........",
                "XX..XX..",
                "XX..XX..",
                "XX..XX..",
                ".XXX.XX.",
                "........"),

    glyph(0x97, ".XX.....", // ù
                "..XX....",
                "........",
                "XX..XX..",
                "XX..XX..",
                "XX..XX..",
                ".XXX.XX.",
                "........"),

    glyph(0x98, "XX..XX..", // ÿ
                "........",
                "XX..XX..",
                "XX..XX..",
                "XX..XX..",
                ".XXXXX..",
                "....XX..",
                "XXXXX..."),

    glyph(0x99, "XX...XX.", // Ö
                ".XXXXX..",
                "XX...XX.",
                "XX...XX.",
                "XX...XX.",
                "XX...XX.",
                ".XXXXX..",
                "........"),

    glyph(0x9A, "XX...XX.", // Ü
                "........",
                "XX...XX.",
                "XX...XX.",
                "XX...XX.",
                "XX...XX.",
                ".XXXXX..",
                "........"),

    glyph(0x9B, "..XX....", // ¢
                ".XXXXX..",
                "XX.X....",
                "XX.X....",
                "XX.X....",
                ".XXXXX..",
                "..XX....",
                "........"),

    glyph(0x9C, "..XXX...", // £
                ".XX.XX..",
                ".XX.....",
                "XXXX....",
                ".XX.....",
                "XXX..XX.",
                "XXXXXX..",
                "........"),

    glyph(0x9D, "XX..XX..", // ¥
                "XX..XX..",
                ".XXXX...",
                "XXXXXX..",
                "..XX....",
                "XXXXXX..",
                "..XX....",
                "........"),

    glyph(0x9E, "XXXX....", // ₧
                "XX.XX...",
                "XX.XX.X.",
                "XXXX.XXX",
                "XX....X.",
                "XX....X.",
                "XX.....X",
                "........"),

    glyph(0x9F, "...XXX..", // ƒ
                "..XX.XX.",
                "..XX....",
                ".XXXX...",
                "..XX....",
                "..XX....",
                "..XX....",
                "XXX....."),

    glyph(0xA0, "...XX...", // á
                "..XX....",
                "........",
                ".XXXXX..",
                "XX..XX..",
                "XX..XX..",
                ".XXX.XX.",
                "........"),

    glyph(0xA1, "...XX...", // í
                "..XX....",
                "........",
                ".XXX....",
                "..XX....",
                "..XX....",
                ".XXXX...",
                "........"),

    glyph(0xA2, "...XX...", // ó
                "..XX....",
                "........",
                ".XXXX...",
                "XX..XX..",
                "XX..XX..",
                ".XXXX...",
                "........"),

    glyph(0xA3, "...XX...", // ú
                "..XX....",
                "........",
                "XX..XX..",
                "XX..XX..",
                "XX..XX..",
                ".XXX.XX.",
                "........"),

    glyph(0xA4, ".XX..X..", // ñ
                "X..XX...",
                "........",
                "XXXXX...",
                "XX..XX..",
                "XX..XX..",
                "XX..XX..",
                "........"),

    glyph(0xA5, ".XXX..X.", // Ñ
                "X...XX..",
                "XX...XX.",
                "XXX..XX.",
                "XX.X.XX.",
                "XX..XXX.",
                "XX...XX.",
                "........"),

    glyph(0xA6, ".XXXX...", // ª
                "XX.XX...",
                ".XXXXX..",
                "........",
                "XXXXXX..",
                "........",
                "........",
                "........"),

    glyph(0xA7, ".XXX....", // º
                "XX.XX...",
                ".XXX....",
                "........",
                "XXXXX...",
                "........",
                "........",
                "........"),

    glyph(0xA8, "..XX....", // ¿
                "........",
                "..XX....",
                ".XX.....",
                "XX......",
                "XX..XX..",
                ".XXXX...",
                "........"),

    glyph(0xA9, "........", // ⌐
                "........",
                "........",
                "XXXXXX..",
                "XX......",
                "XX......",
                "........",
                "........"),

    glyph(0xAA, "........", // ¬
                "........",
                "........",
                "XXXXXX..",
                "....XX..",
                "....XX..",
                "........",
                "........"),

    glyph(0xAB, ".X......", // ½
                "XX...X..",
                ".X..X...",
                ".X.X.XX.",
                "..X...X.",
                ".X...X..",
                "X...XXX.",
                "........"),

    glyph(0xAC, ".X......", // ¼
                "XX...X..",
                ".X..X...",
                ".X.X.X..",
                "..X.XX..",
                ".X.X.X..",
                "X..XXXX.",
                ".....X.."),

    glyph(0xAD, "..XX....", // ¡
                "........",
                "..XX....",
                "..XX....",
                ".XXXX...",
                ".XXXX...",
                "..XX....",
                "........"),

    glyph(0xAE, "........", // «
                "..X..X..",
                ".XX.XX..",
                "XX.XX...",
                ".XX.XX..",
                "..X..X..",
                "........",
                "........"),

    glyph(0xAF, "........", // »
                "X..X....",
                "XX.XX...",
                ".XX.XX..",
                "XX.XX...",
                "X..X....",
                "........",
                "........"),

    // Shades: 25, 50 and 75 % ink in patterns that repeat every four columns and two rows, so a
    // field of them tiles without seams.
    glyph(0xB0, "X...X...", // ░
                "..X...X.",
                "X...X...",
                "..X...X.",
                "X...X...",
                "..X...X.",
                "X...X...",
                "..X...X."),

    glyph(0xB1, "X.X.X.X.", // ▒
                ".X.X.X.X",
                "X.X.X.X.",
                ".X.X.X.X",
                "X.X.X.X.",
                ".X.X.X.X",
                "X.X.X.X.",
                ".X.X.X.X"),

    glyph(0xB2, ".XXX.XXX", // ▓
                "XX.XXX.X",
                ".XXX.XXX",
                "XX.XXX.X",
                ".XXX.XXX",
                "XX.XXX.X",
                ".XXX.XXX",
                "XX.XXX.X"),

    // Box drawing. Single strokes run along row 3 and columns 3-4, double strokes along rows 2
    // and 4 and columns 1-2 and 5-6, and every arm reaches the cell's edge, so pieces join
    // their neighbours whatever the mix.
    glyph(0xB3, "...XX...", // │
                "...XX...",
                "...XX...",
                "...XX...",
                "...XX...",
                "...XX...",
                "...XX...",
                "...XX..."),

    glyph(0xB4, "...XX...", // ┤
                "...XX...",
                "...XX...",
                "XXXXX...",
                "...XX...",
                "...XX...",
                "...XX...",
                "...XX..."),

    glyph(0xB5, "...XX...", // ╡
                "...XX...",
                "XXXXX...",
                "...XX...",
                "XXXXX...",
                "...XX...",
                "...XX...",
                "...XX..."),

    glyph(0xB6, ".XX..XX.", // ╢
                ".XX..XX.",
                ".XX..XX.",
                "XXX..XX.",
                ".XX..XX.",
                ".XX..XX.",
                ".XX..XX.",
                ".XX..XX."),

    glyph(0xB7, "........", // ╖
                "........",
                "........",
                "XXXXXXX.",
                ".XX..XX.",
                ".XX..XX.",
                ".XX..XX.",
                ".XX..XX."),

    glyph(0xB8, "........", // ╕
                "........",
                "XXXXX...",
                "...XX...",
                "XXXXX...",
                "...XX...",
                "...XX...",
                "...XX..."),

    glyph(0xB9, ".XX..XX.", // ╣
                ".XX..XX.",
                "XXX..XX.",
                ".....XX.",
                "XXX..XX.",
                ".XX..XX.",
                ".XX..XX.",
                ".XX..XX."),

    glyph(0xBA, ".XX..XX.", // ║
                ".XX..XX.",
                ".XX..XX.",
                ".XX..XX.",
                ".XX..XX.",
                ".XX..XX.",
                ".XX..XX.",
                ".XX..XX."),

    glyph(0xBB, "........", // ╗
                "........",
                "XXXXXXX.",
                ".....XX.",
                "XXX..XX.",
                ".XX..XX.",
                ".XX..XX.",
                ".XX..XX."),

    glyph(0xBC, ".XX..XX.", // ╝
                ".XX..XX.",
                "XXX..XX.",
                ".....XX.",
                "XXXXXXX.",
                "........",
                "........",
                "........"),

    glyph(0xBD, ".XX..XX.", // ╜
                ".XX..XX.",
                ".XX..XX.",
                "XXXXXXX.",
                "........",
                "........",
                "........",
                "........"),

    glyph(0xBE, "...XX...", // ╛
                "...XX...",
                "XXXXX...",
                "...XX...",
                "XXXXX...",
                "........",
                "........",
                "........"),

    glyph(0xBF, "........", // ┐
                "........",
                "........",
                "XXXXX...",
                "...XX...",
                "...XX...",
                "...XX...",
                "...XX..."),

    glyph(0xC0, "...XX...", // └
                "...XX...",
                "...XX...",
                "...XXXXX",
                "........",
                "........",
                "........",
                "........"),

    glyph(0xC1, "...XX...", // ┴
                "...XX...",
                "...XX...",
                "XXXXXXXX",
                "........",
                "........",
                "........",
                "........"),

    glyph(0xC2, "........", // ┬
                "........",
                "........",
                "XXXXXXXX",
                "...XX...",
                "...XX...",
                "...XX...",
                "...XX..."),

    glyph(0xC3, "...XX...", // ├
                "...XX...",
                "...XX...",
                "...XXXXX",
                "...XX...",
                "...XX...",
                "...XX...",
                "...XX..."),

    glyph(0xC4, "........", // ─
                "........",
                "........",
                "XXXXXXXX",
                "........",
                "........",
                "........",
                "........"),

    glyph(0xC5, "...XX...", // ┼
                "...XX...",
                "...XX...",
                "XXXXXXXX",
                "...XX...",
                "...XX...",
                "...XX...",
                "...XX..."),

    glyph(0xC6, "...XX...", // ╞
                "...XX...",
                "...XXXXX",
                "...XX...",
                "...XXXXX",
                "...XX...",
                "...XX...",
                "...XX..."),

    glyph(0xC7, ".XX..XX.", // ╟
                ".XX..XX.",
                ".XX..XX.",
                ".XX..XXX",
                ".XX..XX.",
                ".XX..XX.",
                ".XX..XX.",
                ".XX..XX."),

    glyph(0xC8, ".XX..XX.", // ╚
                ".XX..XX.",
                ".XX..XXX",
                ".XX.....",
                ".XXXXXXX",
                "........",
                "........",
                "........"),

    glyph(0xC9, "........", // ╔
                "........",
                ".XXXXXXX",
                ".XX.....",
                ".XX..XXX",
                ".XX..XX.",
                ".XX..XX.",
                ".XX..XX."),

    glyph(0xCA, ".XX..XX.", // ╩
                ".XX..XX.",
                "XXX..XXX",
                "........",
                "XXXXXXXX",
                "........",
                "........",
                "........"),

    glyph(0xCB, "........", // ╦
                "........",
                "XXXXXXXX",
                "........",
                "XXX..XXX",
                ".XX..XX.",
                ".XX..XX.",
                ".XX..XX."),

    glyph(0xCC, ".XX..XX.", // ╠
                ".XX..XX.",
                ".XX..XXX",
                ".XX.....",
                ".XX..XXX",
                ".XX..XX.",
                ".XX..XX.",
                ".XX..XX."),

    glyph(0xCD, "........", // ═
                "........",
                "XXXXXXXX",
                "........",
                "XXXXXXXX",
                "........",
                "........",
                "........"),

    glyph(0xCE, ".XX..XX.", // ╬
                ".XX..XX.",
                "XXX..XXX",
                "........",
                "XXX..XXX",
                ".XX..XX.",
                ".XX..XX.",
                ".XX..XX."),

    glyph(0xCF, "...XX...", // ╧
                "...XX...",
                "XXXXXXXX",
                "........",
                "XXXXXXXX",
                "........",
                "........",
                "........"),

    glyph(0xD0, ".XX..XX.", // ╨
                ".XX..XX.",
                ".XX..XX.",
                "XXXXXXXX",
                "........",
                "........",
                "........",
                "........"),

    glyph(0xD1, "........", // ╤
                "........",
                "XXXXXXXX",
                "........",
                "XXXXXXXX",
                "...XX...",
                "...XX...",
                "...XX..."),

    glyph(0xD2, "........", // ╥
                "........",
                "........",
                "XXXXXXXX",
                ".XX..XX.",
                ".XX..XX.",
                ".XX..XX.",
                ".XX..XX."),

    glyph(0xD3, ".XX..XX.", // ╙
                ".XX..XX.",
                ".XX..XX.",
                ".XXXXXXX",
                "........",
                "........",
                "........",
                "........"),

    glyph(0xD4, "...XX...", // ╘
                "...XX...",
                "...XXXXX",
                "...XX...",
                "...XXXXX",
                "........",
                "........",
                "........"),

    glyph(0xD5, "........", // ╒
                "........",
                "...XXXXX",
                "...XX...",
                "...XXXXX",
                "...XX...",
                "...XX...",
                "...XX..."),

    glyph(0xD6, "........", // ╓
                "........",
                "........",
                ".XXXXXXX",
                ".XX..XX.",
                ".XX..XX.",
                ".XX..XX.",
                ".XX..XX."),

    glyph(0xD7, ".XX..XX.", // ╫
                ".XX..XX.",
                ".XX..XX.",
                "XXXXXXXX",
                ".XX..XX.",
                ".XX..XX.",
                ".XX..XX.",
                ".XX..XX."),

    glyph(0xD8, "...XX...", // ╪
                "...XX...",
                "XXXXXXXX",
                "...XX...",
                "XXXXXXXX",
                "...XX...",
                "...XX...",
                "...XX..."),

    glyph(0xD9, "...XX...", // ┘
                "...XX...",
                "...XX...",
                "XXXXX...",
                "........",
                "........",
                "........",
                "........"),

    glyph(0xDA, "........", // ┌
                "........",
                "........",
                "...XXXXX",
                "...XX...",
                "...XX...",
                "...XX...",
                "...XX..."),

    // Blocks: full, lower, left, right and upper half.
    glyph(0xDB, "XXXXXXXX", // █
                "XXXXXXXX",
                "XXXXXXXX",
                "XXXXXXXX",
                "XXXXXXXX",
                "XXXXXXXX",
                "XXXXXXXX",
                "XXXXXXXX"),

    glyph(0xDC, "........", // ▄
                "........",
                "........",
                "........",
                "XXXXXXXX",
                "XXXXXXXX",
                "XXXXXXXX",
                "XXXXXXXX"),

    glyph(0xDD, "XXXX....", // ▌
                "XXXX....",
                "XXXX....",
                "XXXX....",
                "XXXX....",
                "XXXX....",
                "XXXX....",
                "XXXX...."),

    glyph(0xDE, "....XXXX", // ▐
                "....XXXX",
                "....XXXX",
                "....XXXX",
                "....XXXX",
                "....XXXX",
                "....XXXX",
                "....XXXX"),

    glyph(0xDF, "XXXXXXXX", // ▀
                "XXXXXXXX",
                "XXXXXXXX",
                "XXXXXXXX",
                "........",
                "........",
                "........",
                "........"),

    // Greek letters and mathematical signs.
    glyph(0xE0, "........", // α
                "........",
                ".XXX.XX.",
                "XX.XXX..",
                "XX..X...",
                "XX.XXX..",
                ".XXX.XX.",
                "........"),

    glyph(0xE1, ".XXXX...", // ß
                "XX..XX..",
                "XX..XX..",
                "XX.XX...",
                "XX..XX..",
                "XX..XX..",
                "XX.XX...",
                "XX......"),

    glyph(0xE2, "XXXXXXX.", // Γ
                "XX...XX.",
                "XX......",
                "XX......",
                "XX......",
                "XX......",
                "XX......",
                "........"),

    glyph(0xE3, "........", // π
                "........",
                "XXXXXXX.",
                ".XX.XX..",
                ".XX.XX..",
                ".XX.XX..",
                ".XX.XX..",
                "........"),

    glyph(0xE4, "XXXXXXX.", // Σ
                "XX...XX.",
                ".XX.....",
                "..XX....",
                ".XX.....",
                "XX...XX.",
                "XXXXXXX.",
                "........"),

    glyph(0xE5, "........", // σ
                "........",
                ".XXXXXX.",
                "XX.XX...",
                "XX..XX..",
                "XX..XX..",
                ".XXXX...",
                "........"),

    glyph(0xE6, "........", // µ
                "........",
                "XX..XX..",
                "XX..XX..",
                "XX..XX..",
                "XXXX.XX.",
                "XX......",
                "XX......"),

    glyph(0xE7, "........", // τ
                "........",
                ".XXXXXX.",
                "XX.XX...",
                "...XX...",
                "...XX...",
                "...XXX..",
                "........"),

    glyph(0xE8, "XXXXXX..", // Φ
                "..XX....",
                ".XXXX...",
                "XX..XX..",
                "XX..XX..",
                ".XXXX...",
                "..XX....",
                "XXXXXX.."),

    glyph(0xE9, "..XXX...", // Θ
                ".XX.XX..",
                "XX...XX.",
                "XXXXXXX.",
                "XX...XX.",
                ".XX.XX..",
                "..XXX...",
                "........"),

    glyph(0xEA, "..XXX...", // Ω
                ".XX.XX..",
                "XX...XX.",
                "XX...XX.",
                ".XX.XX..",
                ".XX.XX..",
                "XXX.XXX.",
                "........"),

    glyph(0xEB, "..XXX...", // δ
                ".XX.....",
                "..XX....",
                ".XXXXX..",
                "XX..XX..",
                "XX..XX..",
                ".XXXX...",
                "........"),

    glyph(0xEC, "........", // ∞
                "........",
                ".XX..XX.",
                "X..XX..X",
                "X..XX..X",
                ".XX..XX.",
                "........",
                "........"),

    glyph(0xED, "........", // φ
                "...XX...",
                ".XXXXXX.",
                "XX.XX.XX",
                "XX.XX.XX",
                ".XXXXXX.",
                "...XX...",
                "...XX..."),

    glyph(0xEE, "........", // ε
                "........",
                ".XXXXX..",
                "XX......",
                "XXXXX...",
                "XX......",
                ".XXXXX..",
                "........"),

    glyph(0xEF, "........", // ∩
                ".XXXX...",
                "XX..XX..",
                "XX..XX..",
                "XX..XX..",
                "XX..XX..",
                "XX..XX..",
                "........"),

    glyph(0xF0, "........", // ≡
                "XXXXXX..",
                "........",
                "XXXXXX..",
                "........",
                "XXXXXX..",
                "........",
                "........"),

    glyph(0xF1, "..XX....", // ±
                "..XX....",
                "XXXXXX..",
                "..XX....",
                "..XX....",
                "........",
                "XXXXXX..",
                "........"),

    glyph(0xF2, ".XX.....", // ≥
                "..XX....",
                "...XX...",
                "..XX....",
                ".XX.....",
                "........",
                "XXXXXX..",
                "........"),

    glyph(0xF3, "...XX...", // ≤
                "..XX....",
                ".XX.....",
                "..XX....",
                "...XX...",
                "........",
                "XXXXXX..",
                "........"),

    glyph(0xF4, "....XXX.", // ⌠
                "...XX.XX",
                "...XX...",
                "...XX...",
                "...XX...",
                "...XX...",
                "...XX...",
                "...XX..."),

    glyph(0xF5, "...XX...", // ⌡
                "...XX...",
                "...XX...",
                "...XX...",
                "...XX...",
                "XX.XX...",
                ".XXX....",
                "........"),

    glyph(0xF6, "........", // ÷
                "..XX....",
                "........",
                "XXXXXX..",
                "........",
                "..XX....",
                "........",
                "........"),

    glyph(0xF7, "........", // ≈
                ".XXX.XX.",
                "XX.XXX..",
                "........",
                ".XXX.XX.",
                "XX.XXX..",
                "........",
                "........"),

    glyph(0xF8, "..XXX...", // °
                ".XX.XX..",
                "..XXX...",
                "........",
                "........",
                "........",
                "........",
                "........"),

    glyph(0xF9, "........", // ∙
                "........",
                "........",
                "..XX....",
                "..XX....",
                "........",
                "........",
                "........"),

    glyph(0xFA, "........", // ·
                "........",
                "........",
                "........",
                "..XX....",
                "........",
                "........",
                "........"),

    glyph(0xFB, "....XXXX", // √
                "....XX..",
                "....XX..",
                "....XX..",
                "XX.XX...",
                ".XXXX...",
                "..XXX...",
                "...X...."),

    glyph(0xFC, "XXXX....", // ⁿ
                "XX.XX...",
                "XX.XX...",
                "XX.XX...",
                "........",
                "........",
                "........",
                "........"),

    glyph(0xFD, ".XXX....", // ²
                "...XX...",
                "..XX....",
                ".XX.....",
                ".XXXX...",
                "........",
                "........",
                "........"),

    glyph(0xFE, "........", // ■
                "........",
                "..XXXX..",
                "..XXXX..",
                "..XXXX..",
                "..XXXX..",
                "........",
                "........"),

    // No-break space.
    glyph(0xFF, "........", // no-break space
                "........",
                "........",
                "........",
                "........",
                "........",
                "........",
                "........"),
};
// clang-format on

// Every code drawn exactly once, placed at 8 bytes per glyph.
consteval std::array<std::uint8_t, 2048> build_font() {
    std::array<std::uint8_t, 2048> font{};
    std::array<bool, 256> drawn{};
    for (const Glyph& g : kGlyphs) {
        if (g.code < 0 || g.code > 255 || drawn[static_cast<std::size_t>(g.code)]) {
            glyph_code_outside_0_to_255_or_drawn_twice();
        }
        drawn[static_cast<std::size_t>(g.code)] = true;
        for (std::size_t row = 0; row < 8; ++row) {
            font[static_cast<std::size_t>(g.code) * 8 + row] = g.rows[row];
        }
    }
    for (bool d : drawn) {
        if (!d) glyph_missing_for_some_code();
    }
    return font;
}

inline constexpr std::array<std::uint8_t, 2048> kFont = build_font();

} // namespace dos::font8x8_table
