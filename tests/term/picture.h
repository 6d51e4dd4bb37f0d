// The terminal's picture of a PC screen, as the frame writer must leave it: for checking what a
// terminal emulator shows after the writer's bytes.
#pragma once

#include <string>
#include <vector>

#include "dos/screen.h"
#include "term/frame_writer.h"
#include "term/render.h"

namespace term_test {

using term::TermCell;

// The terminal's cells for `screen`: the PC screen centred (each cell doubled in 40 columns),
// the rest blank in the default colours; the too-small note on a terminal that is too small.
inline std::vector<TermCell> picture(const dos::Screen& screen, int width, int height, bool ascii,
                                     int colors) {
    std::vector<TermCell> cells(static_cast<std::size_t>(width * height));
    auto at = [&](int row, int col) -> TermCell& {
        return cells[static_cast<std::size_t>(row * width + col)];
    };
    if (width < dos::kMaxCols || height < dos::kRows) {
        std::string note = term::too_small_message(width, height);
        int len = static_cast<int>(note.size());
        int col = width > len ? (width - len) / 2 : 0;
        for (int i = 0; i < len && col + i < width; ++i)
            at(height / 2, col + i).glyph =
                static_cast<char32_t>(note[static_cast<std::size_t>(i)]);
        return cells;
    }
    int top = (height - dos::kRows) / 2;
    int left = (width - dos::kMaxCols) / 2;
    bool wide = screen.cols() == 40;
    for (int y = 1; y <= dos::kRows; ++y) {
        for (int x = 1; x <= screen.cols(); ++x) {
            const dos::Cell& cell = screen.at(x, y);
            term::CellGlyphs glyphs = term::cell_glyphs(screen, x, y, ascii);
            term::CellStyle style = term::cell_style(cell.attr, colors);
            int col = left + (wide ? 2 * (x - 1) : x - 1);
            at(top + y - 1, col) = TermCell{glyphs.first, style};
            if (wide) at(top + y - 1, col + 1) = TermCell{glyphs.second, style};
        }
    }
    return cells;
}

} // namespace term_test
