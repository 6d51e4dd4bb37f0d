// The frame writer: a shadow of the terminal's cells, the cursor and the current attributes,
// and for every changed cell the cheapest of the ways to reach it (absolute, relative, from the
// line's start, or by writing again the unchanged cells in between).
#include "term/frame_writer.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <type_traits>
#include <utility>

#include "dos/cp437.h"
#include "term/wide_lines.h"

namespace term {

namespace {

// Rows are compared as bytes: a cell is its two bytes, nothing between them.
static_assert(sizeof(dos::Cell) == 2 && std::has_unique_object_representations_v<dos::Cell>);

// Repeating a one-step move more often than this is never the cheapest way.
constexpr int kMaxSteps = 16;

std::optional<std::string> repeated(const std::string& step, int n) {
    if (step.empty() || n > kMaxSteps) return std::nullopt;
    std::string out;
    for (int i = 0; i < n; ++i) out += step;
    return out;
}

std::optional<std::string> counted(const terminfo::Formatted& cap, int n) {
    if (cap.empty()) return std::nullopt;
    return cap(n);
}

void keep_shorter(std::optional<std::string>& best, std::optional<std::string> candidate) {
    if (candidate && (!best || candidate->size() < best->size())) best = std::move(candidate);
}

// The parameters of `seq` when it is exactly one select-graphic-rendition sequence, ESC [ ... m.
std::optional<std::string_view> sgr_params(std::string_view seq) {
    if (seq.size() < 3 || seq[0] != '\x1b' || seq[1] != '[' || seq.back() != 'm')
        return std::nullopt;
    std::string_view params = seq.substr(2, seq.size() - 3);
    for (char c : params)
        if ((c < '0' || c > '9') && c != ';') return std::nullopt;
    return params;
}

// Appends an attribute sequence; two in a row become one ("\e[1m" "\e[93m": "\e[1;93m").
void append_sgr(std::string& out, std::string_view seq, std::size_t sgr_from) {
    auto add = sgr_params(seq);
    std::size_t last = out.rfind("\x1b[");
    if (add && last != std::string::npos && last >= sgr_from) {
        auto have = sgr_params(std::string_view(out).substr(last));
        if (have) {
            std::string merged = "\x1b[";
            merged += have->empty() ? "0" : std::string(*have);
            merged += ';';
            merged += add->empty() ? "0" : std::string(*add);
            merged += 'm';
            out.replace(last, std::string::npos, merged);
            return;
        }
    }
    out += seq;
}

// A colour's sequence from those formatted once, or formatted now beyond them.
std::string colour(const std::array<std::string, 16>& formatted, const std::string& cap, int n) {
    if (n >= 0 && n < 16 && !formatted[static_cast<std::size_t>(n)].empty())
        return formatted[static_cast<std::size_t>(n)];
    return terminfo::expand(cap, n);
}

bool has_attributes(const CellStyle& s) {
    return s.bold || s.blink || s.reverse;
}

// The colours cells are styled for: 16, 8 (bright foregrounds as bold) or none.
int colour_depth(int colors) {
    if (colors >= 16) return 16;
    return colors >= 8 ? 8 : 0;
}

} // namespace

FrameWriter::FrameWriter(terminfo::Caps caps, bool ascii)
    : FrameWriter(std::move(caps), GlyphSet(ascii)) {}

FrameWriter::FrameWriter(terminfo::Caps caps, const GlyphSet& glyphs)
    : caps_(std::move(caps)), glyphs_(glyphs), ascii_(glyphs.ascii()),
      colors_(colour_depth(caps_.colors)), cup_(caps_.cup), hpa_(caps_.hpa), vpa_(caps_.vpa),
      cuf_(caps_.cuf), cub_(caps_.cub), cuu_(caps_.cuu), cud_(caps_.cud) {
    for (int c = 0; c < colors_; ++c) {
        setaf_[static_cast<std::size_t>(c)] = terminfo::expand(caps_.setaf, c);
        setab_[static_cast<std::size_t>(c)] = terminfo::expand(caps_.setab, c);
    }
}

void FrameWriter::resize(int width, int height) {
    width_ = width;
    height_ = height;
    top_ = std::max(0, (height - kRows) / 2);
    shown_ = std::clamp(height, kLeastRows, kRows);
    gone_ = 0;
    left_ = std::max(0, (width - kCols) / 2);
    invalidate();
}

void FrameWriter::set_wide_lines(bool on) {
    wide_lines_ = on;
    invalidate();
}

void FrameWriter::invalidate() {
    drawn_ = false;
    note_shown_ = false;
    pen_known_ = false;
    row_ = col_ = -1;
    cursor_shown_ = -1;
}

// ---- the frame ------------------------------------------------------------------------------

std::string FrameWriter::frame(const dos::Screen& screen) {
    if (!fits()) {
        if (note_shown_) return {};
        return note(too_small_message(width_, height_));
    }
    std::string out;
    bool forty = screen.cols() == 40;
    bool doubled = wide_lines_ && forty; // one glyph a cell, on double-width lines
    bool paired = forty && !doubled;     // each cell a pair of terminal columns
    // A line that changes its width keeps nothing of its picture that can be relied on.
    if (drawn_ && doubled != doubled_) drawn_ = false;
    // On 24 rows each screen gives up the row it needs least; when that row changes, the rows
    // below it stand elsewhere, and every cell is looked at again.
    int gone = shown_ < kRows ? row_given_up(screen) : 0;
    if (gone != gone_) have_last_ = false;
    gone_ = gone;
    if (!drawn_) {
        // Start from a known picture: default colours, blank, cursor at the top left.
        out += caps_.sgr0;
        out += caps_.clear;
        pen_ = CellStyle{};
        pen_known_ = true;
        row_ = col_ = 0;
        shadow_.fill(TermCell{});
        drawn_ = true;
        have_last_ = false;
        set_line_widths(out, doubled);
    }
    bool show = screen.cursor_visible();
    if (!show && cursor_shown_ != 0) {
        // Hidden before anything moves, so that it is not seen jumping about.
        out += caps_.civis;
        cursor_shown_ = 0;
    }

    // Cells the model did not change since the last frame are on the terminal already, but for
    // a vertical line of a pair whose neighbour changed: its side may have to change.
    bool compare = have_last_ && last_.mode == screen.mode;
    auto changed = [&](int x, int y) {
        return x >= 1 && x <= screen.cols() && !(screen.at(x, y) == last_.at(x, y));
    };
    for (int y = 0; y < kRows; ++y) {
        int row = shown_row(y + 1, gone_);
        if (row < 0) continue;
        // A row whose cells are all as they were needs nothing: a pair's side depends only on
        // its neighbours in the same row.
        const auto at = static_cast<std::size_t>(y * dos::kMaxCols);
        if (compare &&
            std::memcmp(&screen.cells[at], &last_.cells[at],
                        static_cast<std::size_t>(screen.cols()) * sizeof(dos::Cell)) == 0)
            continue;
        for (int x = 0; x < screen.cols(); ++x) {
            const dos::Cell& cell = screen.at(x + 1, y + 1);
            if (compare && !changed(x + 1, y + 1) &&
                !(paired && pair_kind(cell.ch) == Pair::Vertical &&
                  (changed(x, y + 1) || changed(x + 2, y + 1))))
                continue;
            CellStyle style = cell_style(cell.attr, colors_);
            if (!paired) {
                draw_cell(out, row, x, TermCell{glyphs_[cell.ch], style});
                continue;
            }
            CellGlyphs glyphs = cell_glyphs(screen, x + 1, y + 1, glyphs_);
            draw_cell(out, row, 2 * x, TermCell{glyphs.first, style});
            draw_cell(out, row, 2 * x + 1, TermCell{glyphs.second, style});
        }
    }
    last_.mode = screen.mode;
    last_.cells = screen.cells;
    have_last_ = true;

    if (show) {
        int scale = paired ? 2 : 1;
        int cx = std::clamp(screen.cur_x, 1, screen.cols());
        int cy = std::clamp(screen.cur_y, 1, kRows);
        // A visible cursor's row is never the one given up.
        int row = std::max(0, shown_row(cy, gone_));
        move_to(out, top_ + row, cell_left_ + (cx - 1) * scale);
        if (cursor_shown_ != 1) {
            out += caps_.cnorm;
            cursor_shown_ = 1;
        }
    }
    return out;
}

std::string FrameWriter::note(std::string_view text) {
    std::string out = caps_.sgr0 + caps_.clear;
    pen_ = CellStyle{};
    pen_known_ = true;
    row_ = col_ = 0;
    drawn_ = false; // the PC screen's cells are gone
    set_line_widths(out, false);
    for (int row = std::max(0, height_ / 2); !text.empty() && row < height_; ++row) {
        std::size_t end = std::min(text.find('\n'), text.size());
        std::string_view line = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        int len = static_cast<int>(line.size());
        int col = width_ > len ? (width_ - len) / 2 : 0;
        move_to(out, row, col);
        std::string_view shown =
            line.substr(0, static_cast<std::size_t>(std::max(0, width_ - col)));
        out += shown;
        col_ += static_cast<int>(shown.size());
        if (col_ >= width_) row_ = col_ = -1;
    }
    if (cursor_shown_ != 0) out += caps_.civis;
    cursor_shown_ = 0;
    note_shown_ = true;
    return out;
}

// Each line of the terminal to its width, right after a clear: the PC screen's rows double
// width or not, every other row single. Nothing is sent where the terminal has no such lines.
void FrameWriter::set_line_widths(std::string& out, bool doubled) {
    doubled_ = doubled;
    cell_left_ = doubled ? std::max(0, (width_ / 2 - kCols / 2) / 2) : left_;
    if (!wide_lines_) return;
    for (int row = 0; row < height_; ++row) {
        move_to(out, row, 0);
        out += doubled && row >= top_ && row < top_ + shown_ ? kDoubleWidthLine : kSingleWidthLine;
    }
}

int FrameWriter::row_width(int trow) const {
    return doubled_ && trow >= top_ && trow < top_ + shown_ ? width_ / 2 : width_;
}

void FrameWriter::draw_cell(std::string& out, int row, int col, const TermCell& cell) {
    TermCell& have = shadow_[static_cast<std::size_t>(row * kCols + col)];
    if (have == cell) return;
    have = cell;
    int trow = top_ + row;
    int tcol = cell_left_ + col;
    int last = row_width(trow) - 1;
    if (caps_.am && !caps_.xenl && trow == height_ - 1 && tcol == last) {
        put_last_cell(out, row, col, cell);
        return;
    }
    move_to(out, trow, tcol);
    set_style(out, cell.style);
    put_glyph(out, cell.glyph);
    col_ = tcol + 1;
    // After the last column the cursor waits to wrap, or has wrapped: terminals differ.
    if (col_ > last) row_ = col_ = -1;
}

// A terminal that wraps at once (auto margins without the delayed wrap) scrolls the whole
// screen up when its bottom right cell is written. So the cell's glyph is written one column to
// the left, and the glyph of that column inserted in front of it, which pushes it into place.
// A terminal that can insert neither a character nor in insert mode (pcansi, mach-color) keeps
// that one cell undrawn: nothing else can reach it without a scroll.
void FrameWriter::put_last_cell(std::string& out, int row, int col, const TermCell& cell) {
    std::string insert = caps_.ich1;
    if (insert.empty() && !caps_.ich.empty()) insert = terminfo::expand(caps_.ich, 1);
    bool insert_mode = insert.empty() && !caps_.smir.empty() && !caps_.rmir.empty();
    if (col == 0 || (insert.empty() && !insert_mode)) return;
    const TermCell& left = shadow_[static_cast<std::size_t>(row * kCols + col - 1)];
    int trow = top_ + row;
    int tcol = cell_left_ + col;
    move_to(out, trow, tcol - 1);
    set_style(out, cell.style);
    put_glyph(out, cell.glyph);
    col_ = tcol;
    move_to(out, trow, tcol - 1);
    set_style(out, left.style);
    out += insert_mode ? caps_.smir : insert;
    put_glyph(out, left.glyph);
    if (insert_mode) out += caps_.rmir;
    row_ = col_ = -1; // terminals differ on where an insert leaves the cursor
}

// ---- cursor motion --------------------------------------------------------------------------

void FrameWriter::move_to(std::string& out, int row, int col) {
    if (row == row_ && col == col_) return;
    if (!caps_.msgr && pen_known_ && has_attributes(pen_)) {
        // This terminal may smear attributes along a move: take them off first.
        out += caps_.sgr0;
        pen_ = CellStyle{};
    }
    std::optional<std::string> best = cup_(row, col);
    if (row == 0 && col == 0 && !caps_.home.empty()) keep_shorter(best, caps_.home);
    if (row_ >= 0 && col_ >= 0) {
        std::optional<std::string> vertical;
        if (row == row_) {
            vertical = std::string();
        } else {
            int n = row > row_ ? row - row_ : row_ - row;
            keep_shorter(vertical, repeated(row > row_ ? caps_.cud1 : caps_.cuu1, n));
            keep_shorter(vertical, counted(row > row_ ? cud_ : cuu_, n));
            keep_shorter(vertical, counted(vpa_, row));
        }
        if (vertical) {
            std::string across = horizontal(row, col_, col);
            if (!across.empty() || col == col_) keep_shorter(best, *vertical + across);
            if (!caps_.cr.empty()) {
                std::string from_start = horizontal(row, 0, col);
                if (!from_start.empty() || col == 0)
                    keep_shorter(best, caps_.cr + *vertical + from_start);
            }
        }
    }
    out += *best;
    row_ = row;
    col_ = col;
}

// The shortest way along `row` from column `from` to `to`; empty when there is none (or no
// need of one).
std::string FrameWriter::horizontal(int row, int from, int to) const {
    if (from == to) return {};
    std::optional<std::string> best;
    if (to > from) {
        keep_shorter(best, repeated(caps_.cuf1, to - from));
        keep_shorter(best, counted(cuf_, to - from));
        std::string again = rewrite(row, from, to);
        if (!again.empty()) keep_shorter(best, std::move(again));
    } else {
        keep_shorter(best, repeated(caps_.cub1, from - to));
        keep_shorter(best, counted(cub_, from - to));
    }
    keep_shorter(best, counted(hpa_, to));
    return best ? *best : std::string();
}

// The glyphs of the cells from `from` up to `to` as the terminal shows them, written again to
// step over them; empty unless every one of them is known and in the current colours.
std::string FrameWriter::rewrite(int row, int from, int to) const {
    if (!pen_known_) return {};
    std::string out;
    for (int col = from; col < to; ++col) {
        const TermCell* cell = shadow_at(row, col);
        if (cell == nullptr || !(cell->style == pen_)) return {};
        put_glyph(out, cell->glyph);
    }
    return out;
}

const TermCell* FrameWriter::shadow_at(int row, int col) const {
    int r = row - top_;
    int c = col - cell_left_;
    if (!drawn_ || r < 0 || r >= shown_ || c < 0 || c >= kCols) return nullptr;
    return &shadow_[static_cast<std::size_t>(r * kCols + c)];
}

// ---- attributes and glyphs ------------------------------------------------------------------

void FrameWriter::set_style(std::string& out, const CellStyle& style) {
    if (pen_known_ && pen_ == style) return;
    CellStyle from = pen_known_ ? pen_ : CellStyle{};
    // Attributes only come off all at once, and default colours only with them.
    bool reset = !pen_known_ || (from.bold && !style.bold) || (from.blink && !style.blink) ||
                 (from.reverse && !style.reverse) || (style.fg < 0 && from.fg >= 0) ||
                 (style.bg < 0 && from.bg >= 0);
    std::size_t start = out.size();
    if (reset) {
        out += caps_.sgr0;
        from = CellStyle{};
    }
    if (style.bold && !from.bold) append_sgr(out, caps_.bold, start);
    if (style.blink && !from.blink) append_sgr(out, caps_.blink, start);
    if (style.reverse && !from.reverse) append_sgr(out, caps_.rev, start);
    if (style.fg >= 0 && style.fg != from.fg)
        append_sgr(out, colour(setaf_, caps_.setaf, style.fg), start);
    if (style.bg >= 0 && style.bg != from.bg)
        append_sgr(out, colour(setab_, caps_.setab, style.bg), start);
    pen_ = style;
    pen_known_ = true;
}

void FrameWriter::put_glyph(std::string& out, char32_t glyph) const {
    if (ascii_ || glyph < 0x80)
        out += static_cast<char>(glyph);
    else
        out += dos::utf8_encode(glyph);
}

} // namespace term
