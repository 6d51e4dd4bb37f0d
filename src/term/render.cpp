// Cell glyphs (and the pairs of the 40-column mode), colours and the plain-text picture of the
// screen.
#include "term/render.h"

#include <algorithm>

#include "dos/cp437.h"

namespace term {

namespace {

constexpr std::uint8_t kSingle = 196; // ─
constexpr std::uint8_t kDouble = 205; // ═
constexpr std::uint8_t kFullBlock = 219;

// The horizontal stroke a box piece continues into the other column of its pair.
std::uint8_t stroke(std::uint8_t ch) {
    // The listed pieces have a double horizontal arm, whatever their vertical one is. Mixed pieces
    // such as 182, 183 and 189 are double only vertically, so they take the default's single
    // stroke.
    switch (ch) {
    case 181: // ╡
    case 184: // ╕
    case 185: // ╣
    case 187: // ╗
    case 188: // ╝
    case 190: // ╛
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
        return kDouble;
    default:
        return kSingle;
    }
}

} // namespace

Pair pair_kind(std::uint8_t ch) {
    switch (ch) {
    case 176: // ░
    case 177: // ▒
    case 178: // ▓
    case 219: // █
    case 220: // ▄
    case 223: // ▀
        return Pair::Fill;
    case 221: // ▌
        return Pair::LeftHalf;
    case 222: // ▐
        return Pair::RightHalf;
    case 179: // │
    case 186: // ║
        return Pair::Vertical;
    // Pieces with an arm to the left and none to the right.
    case 180: // ┤
    case 181: // ╡
    case 182: // ╢
    case 183: // ╖
    case 184: // ╕
    case 185: // ╣
    case 187: // ╗
    case 188: // ╝
    case 189: // ╜
    case 190: // ╛
    case 191: // ┐
    // 217 lies inside the range 192 to 218 that the default counts as having a right arm, so it
    // has to be caught here first.
    case 217: // ┘
        return Pair::Left;
    default:
        // The other box pieces, 192 to 218, all have an arm to the right.
        return ch >= 192 && ch <= 218 ? Pair::Right : Pair::Text;
    }
}

bool drawn(std::uint8_t ch) {
    return ch != 0 && ch != ' ' && ch != 255;
}

PairCodes pair_codes(std::uint8_t ch, bool left_drawn, bool right_drawn, bool right_half) {
    switch (pair_kind(ch)) {
    // The two codes 0 and 255 also come this way and keep their own value in the first column.
    case Pair::Text:
        return {ch, ' '};
    case Pair::Right:
        return {ch, stroke(ch)};
    case Pair::Left:
        return {stroke(ch), ch};
    case Pair::Fill:
        return {ch, ch};
    case Pair::LeftHalf:
        return {kFullBlock, ' '};
    case Pair::RightHalf:
        return {' ', kFullBlock};
    case Pair::Vertical:
        break;
    }
    // The right neighbour decides first, so a line between two drawn cells stands in the first
    // column. The three flags matter to this kind alone.
    bool second = right_drawn ? false : left_drawn || right_half;
    return second ? PairCodes{' ', ch} : PairCodes{ch, ' '};
}

PairCodes pair_codes(const dos::Screen& screen, int x, int y) {
    std::uint8_t ch = screen.at(x, y).ch;
    // Other kinds ignore their neighbours, so false flags do and no further cells are read.
    if (pair_kind(ch) != Pair::Vertical) return pair_codes(ch, false, false, false);
    // Columns count from 1, and the bound is tested before the neighbour is read, so the edge
    // columns never read outside the screen.
    bool left = x > 1 && drawn(screen.at(x - 1, y).ch);
    bool right = x < screen.cols() && drawn(screen.at(x + 1, y).ch);
    // With 40 columns, column 20 gives 40 > 40, the left half, and column 21 gives 42 > 40, the
    // right half.
    return pair_codes(ch, left, right, 2 * x > screen.cols());
}

std::uint8_t unpair(std::uint8_t first, std::uint8_t second) {
    // The half blocks must be tested before the general cases: 219 is itself a drawn code, so the
    // pair of 222 would otherwise come back as 219.
    if (first == kFullBlock && !drawn(second)) return 221; // ▌
    if (!drawn(first) && second == kFullBlock) return 222; // ▐
    if (!drawn(first) && drawn(second)) return second;     // a vertical line on the right
    if (pair_kind(second) == Pair::Left) return second;    // ┐ after its stroke
    // What is left is told by its first column: text, a fill, or a piece with its stroke after it,
    // as 195 followed by 196 gives 195.
    return first;
}

char32_t glyph(std::uint8_t ch, bool ascii) {
    return ascii ? static_cast<char32_t>(dos::cp437_to_ascii(ch)) : dos::cp437_to_unicode(ch);
}

namespace {
const GlyphSet& glyphs_of(bool ascii) {
    // Both sets are built once, on the first call, and live until the program ends, so the
    // returned reference stays valid.
    static const GlyphSet unicode(false), stand_ins(true);
    return ascii ? stand_ins : unicode;
}
} // namespace

CellGlyphs cell_glyphs(const dos::Screen& screen, int x, int y, bool ascii) {
    return cell_glyphs(screen, x, y, glyphs_of(ascii));
}

CellGlyphs cell_glyphs(const dos::Screen& screen, int x, int y, const GlyphSet& glyphs) {
    if (screen.cols() != 40) return {glyphs[screen.at(x, y).ch], U' '};
    PairCodes codes = pair_codes(screen, x, y);
    return {glyphs[codes.first], glyphs[codes.second]};
}

int dos_to_ansi(int dos_color) {
    // DOS puts blue in bit 0 and red in bit 2; ANSI the other way round.
    static constexpr int kBase[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    // The bright bit stays in place: 14 is 8 + 6, kBase[6] is 3, and the result is 11.
    return (dos_color & 8) | kBase[dos_color & 7];
}

CellStyle cell_style(std::uint8_t attr, int colors) {
    int fg = attr & 0x0F;
    // Bit 7 is the blink flag, so a background has three bits and is never bright: 0x9E blinks,
    // with background 1 and foreground 14.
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
    return screen_text(screen, glyphs_of(ascii));
}

std::string screen_text(const dos::Screen& screen, const GlyphSet& glyphs) {
    bool paired = screen.cols() == 40;
    std::string out;
    std::string pending_rows; // empty rows are kept only when text follows them
    for (int y = 1; y <= dos::kRows; ++y) {
        // The row is kept as code points until it is trimmed, so that a no-break space is one
        // element to drop and not two UTF-8 bytes.
        std::u32string row;
        for (int x = 1; x <= screen.cols(); ++x) {
            CellGlyphs g = cell_glyphs(screen, x, y, glyphs);
            row.push_back(g.first);
            if (paired) row.push_back(g.second);
        }
        while (!row.empty() && (row.back() == U' ' || row.back() == U'\u00A0')) row.pop_back();
        if (row.empty()) {
            pending_rows += '\n';
            continue;
        }
        // Empty rows above or between text are written now that text follows them. Those after the
        // last text are never flushed, and an empty screen gives an empty string.
        out += pending_rows;
        pending_rows.clear();
        for (char32_t cp : row) out += dos::utf8_encode(cp);
        out += '\n';
    }
    return out;
}

namespace {

// The cells a row would hide if it were given up: every glyph but blanks and frame lines.
int row_loss(const dos::Screen& screen, int y) {
    int loss = 0;
    for (int x = 1; x <= screen.cols(); ++x) {
        std::uint8_t ch = screen.at(x, y).ch;
        if (drawn(ch) && !(ch >= 179 && ch <= 218)) ++loss;
    }
    return loss;
}

} // namespace

int row_given_up(const dos::Screen& screen) {
    // 0 equals no candidate row, so a hidden cursor protects nothing. A visible one outside the
    // screen counts as on the nearest row.
    int cursor_row = screen.cursor_visible() ? std::clamp(screen.cur_y, 1, dos::kRows) : 0;
    int best = 0, best_loss = 0;
    for (int y : {1, dos::kRows, dos::kRows - 1}) {
        if (y == cursor_row) continue;
        int loss = row_loss(screen, y);
        // Only a strictly smaller loss replaces the choice, so the order of the loop settles ties:
        // losses of 3, 3 and 5 give up row 1.
        if (best == 0 || loss < best_loss) {
            best = y;
            best_loss = loss;
        }
    }
    // The cursor can rule out just one of the three candidates, so this is never 0.
    return best;
}

std::string too_small_message(int width, int height) {
    return "mudlex needs a terminal of 80x24; this one is " + std::to_string(width) + "x" +
           std::to_string(height) + ".\nKeys are ignored until it is.";
}

} // namespace term
