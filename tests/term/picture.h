// The terminal's picture of a PC screen, as the frame writer must leave it: for checking what a
// terminal emulator shows after the writer's bytes.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "dos/screen.h"
#include "term/frame_writer.h"
#include "term/render.h"

namespace term_test {

using term::TermCell;

// The terminal shows the PC screen: 80 columns and 24 rows at least.
inline bool fits(int width, int height) {
    return width >= dos::kMaxCols && height >= term::kLeastRows;
}

// The terminal row of the PC screen's first shown row: the screen centred, on 24 rows at the top.
inline int top_row(int height) {
    return height > dos::kRows ? (height - dos::kRows) / 2 : 0;
}

// The PC screen's row (1 to 25) that a terminal of `height` rows does not show, 0 for none.
inline int gone_row(const dos::Screen& screen, int height) {
    return height < dos::kRows ? term::row_given_up(screen) : 0;
}

// Whether the terminal's row is a double-width line for `screen`: a row of the PC screen in the
// 40-column mode on a terminal whose wide lines are used.
inline bool line_double(const dos::Screen& screen, int width, int height, bool wide_lines,
                        int row) {
    if (!wide_lines || screen.cols() != 40 || !fits(width, height)) return false;
    int top = top_row(height);
    return row >= top && row < top + std::min(height, dos::kRows);
}

// The terminal's cells for `screen`: the PC screen centred (each cell a pair of columns in 40
// columns, or one cell of a double-width line with `wide_lines`), the rest blank in the default
// colours; the too-small note on a terminal that is too small. A double-width row's cells are
// its own columns from the left, the rest of the row blank. On 24 rows the row given up is left
// out, the rows below it one row higher.
inline std::vector<TermCell> picture(const dos::Screen& screen, int width, int height, bool ascii,
                                     int colors, bool wide_lines = false) {
    std::vector<TermCell> cells(static_cast<std::size_t>(width * height));
    auto at = [&](int row, int col) -> TermCell& {
        return cells[static_cast<std::size_t>(row * width + col)];
    };
    if (!fits(width, height)) {
        std::string note = term::too_small_message(width, height);
        std::size_t start = 0;
        for (int row = height / 2; start <= note.size() && row < height; ++row) {
            std::size_t end = std::min(note.find('\n', start), note.size());
            std::string line = note.substr(start, end - start);
            start = end + 1;
            int len = static_cast<int>(line.size());
            int col = width > len ? (width - len) / 2 : 0;
            for (int i = 0; i < len && col + i < width; ++i)
                at(row, col + i).glyph = static_cast<char32_t>(line[static_cast<std::size_t>(i)]);
        }
        return cells;
    }
    int top = top_row(height);
    int gone = gone_row(screen, height);
    bool doubled = line_double(screen, width, height, wide_lines, top);
    int left = doubled ? (width / 2 - 40) / 2 : (width - dos::kMaxCols) / 2;
    bool paired = screen.cols() == 40 && !doubled;
    for (int y = 1; y <= dos::kRows; ++y) {
        if (y == gone) continue;
        int row = top + (gone != 0 && y > gone ? y - 2 : y - 1);
        for (int x = 1; x <= screen.cols(); ++x) {
            const dos::Cell& cell = screen.at(x, y);
            term::CellStyle style = term::cell_style(cell.attr, colors);
            if (!paired) {
                at(row, left + x - 1) = TermCell{term::glyph(cell.ch, ascii), style};
                continue;
            }
            term::CellGlyphs glyphs = term::cell_glyphs(screen, x, y, ascii);
            int col = left + 2 * (x - 1);
            at(row, col) = TermCell{glyphs.first, style};
            at(row, col + 1) = TermCell{glyphs.second, style};
        }
    }
    return cells;
}

} // namespace term_test
