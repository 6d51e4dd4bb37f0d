// Text snapshots of the screen model, and its comparison by the change marks.
#include "dos/screen.h"

#include <algorithm>

#include "dos/cp437.h"

namespace dos {

bool Screen::shows_same(const Screen& seen) const {
    if (mode != seen.mode || cur_x != seen.cur_x || cur_y != seen.cur_y ||
        cursor_start != seen.cursor_start || cursor_end != seen.cursor_end)
        return false;
    for (int y = 1; y <= kRows; ++y) {
        if (!written_since(seen, y)) continue;
        const Cell* row = &at(1, y);
        if (!std::equal(row, row + kMaxCols, &seen.at(1, y))) return false;
    }
    return true;
}

void Screen::assign_from(const Screen& now) {
    // Every row counts as written where the marks are another console's or none.
    for (int y = 1; y <= kRows; ++y) {
        if (!now.written_since(*this, y)) continue;
        const Cell* row = &now.at(1, y);
        std::copy(row, row + kMaxCols, &at(1, y));
    }
    mode = now.mode;
    cur_x = now.cur_x;
    cur_y = now.cur_y;
    cursor_start = now.cursor_start;
    cursor_end = now.cursor_end;
    marks = now.marks;
}

std::string Screen::row_utf8(int y) const {
    std::string out;
    if (y < 1 || y > kRows) return out;
    for (int x = 1; x <= cols(); ++x) out += cp437_to_utf8(at(x, y).ch);
    return out;
}

std::string Screen::row_cp437(int y) const {
    std::string out;
    if (y < 1 || y > kRows) return out;
    for (int x = 1; x <= cols(); ++x) out.push_back(static_cast<char>(at(x, y).ch));
    return out;
}

std::string Screen::text() const {
    std::string out;
    for (int y = 1; y <= kRows; ++y) {
        out += row_utf8(y);
        out += '\n';
    }
    return out;
}

} // namespace dos
