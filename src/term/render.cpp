// Cell glyphs, colours and the plain-text picture of the screen.
#include "term/render.h"

#include "dos/cp437.h"

namespace term {

std::uint8_t second_column(std::uint8_t ch) {
    switch (ch) {
    // Blocks and shades fill the whole cell.
    case 176: // ░
    case 177: // ▒
    case 178: // ▓
    case 219: // █
    case 220: // ▄
    case 223: // ▀
        return ch;
    // Pieces whose single horizontal stroke runs on to the right.
    case 192: // └
    case 193: // ┴
    case 194: // ┬
    case 195: // ├
    case 196: // ─
    case 197: // ┼
    case 199: // ╟
    case 208: // ╨
    case 210: // ╥
    case 211: // ╙
    case 214: // ╓
    case 215: // ╫
    case 218: // ┌
        return 196;
    // Pieces whose double horizontal stroke runs on to the right.
    case 198: // ╞
    case 200: // ╚
    case 201: // ╔
    case 202: // ╩
    case 203: // ╦
    case 204: // ╠
    case 205: // ═
    case 206: // ╬
    case 207: // ╧
    case 209: // ╤
    case 212: // ╘
    case 213: // ╒
    case 216: // ╪
        return 205;
    default:
        return ' ';
    }
}

CellGlyphs cell_glyphs(std::uint8_t ch, bool ascii) {
    std::uint8_t second = second_column(ch);
    if (ascii)
        return {static_cast<char32_t>(dos::cp437_to_ascii(ch)),
                static_cast<char32_t>(dos::cp437_to_ascii(second))};
    return {dos::cp437_to_unicode(ch), dos::cp437_to_unicode(second)};
}

int dos_to_ansi(int dos_color) {
    // DOS puts blue in bit 0 and red in bit 2; ANSI the other way round.
    static constexpr int kBase[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    return (dos_color & 8) | kBase[dos_color & 7];
}

CellStyle cell_style(std::uint8_t attr, int colors) {
    int fg = attr & 0x0F;
    int bg = (attr >> 4) & 0x07;
    CellStyle style;
    style.blink = (attr & 0x80) != 0;
    if (colors >= 16) {
        style.fg = dos_to_ansi(fg);
        style.bg = dos_to_ansi(bg);
    } else if (colors >= 8) {
        style.fg = dos_to_ansi(fg & 7);
        style.bg = dos_to_ansi(bg);
        style.bold = (fg & 8) != 0;
    } else {
        style.bold = (fg & 8) != 0;
        style.reverse = bg != 0;
    }
    return style;
}

std::string screen_text(const dos::Screen& screen, bool ascii) {
    bool wide = screen.cols() == 40;
    std::string out;
    std::string pending_rows; // empty rows are kept only when text follows them
    for (int y = 1; y <= dos::kRows; ++y) {
        std::u32string row;
        for (int x = 1; x <= screen.cols(); ++x) {
            CellGlyphs g = cell_glyphs(screen.at(x, y).ch, ascii);
            row.push_back(g.first);
            if (wide) row.push_back(g.second);
        }
        while (!row.empty() && (row.back() == U' ' || row.back() == U'\u00A0')) row.pop_back();
        if (row.empty()) {
            pending_rows += '\n';
            continue;
        }
        out += pending_rows;
        pending_rows.clear();
        for (char32_t cp : row) out += dos::utf8_encode(cp);
        out += '\n';
    }
    return out;
}

std::string too_small_message(int width, int height) {
    return "mudlex needs a terminal of 80x25; this one is " + std::to_string(width) + "x" +
           std::to_string(height);
}

} // namespace term
