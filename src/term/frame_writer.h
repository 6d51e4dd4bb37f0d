// The frame writer: the bytes that bring a terminal from what it shows to the PC screen model,
// drawn centred; a 40-column screen on DEC double-width lines where the terminal has them, else
// each cell a pair of terminal columns. Pure: capability strings and the screen in, bytes out;
// the caller writes each frame with one write().
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "dos/screen.h"
#include "term/render.h"
#include "term/terminfo.h"

namespace term {

// One cell of the terminal as the writer has drawn it.
struct TermCell {
    char32_t glyph = U' ';
    CellStyle style; // -1 colours: the terminal's defaults
    bool operator==(const TermCell&) const = default;
};

class FrameWriter {
  public:
    // `caps` with cud1 as a pure move down: the terminal's output processing is off.
    FrameWriter(terminfo::Caps caps, bool ascii);
    // Each character drawn with the glyph `glyphs` choose for it.
    FrameWriter(terminfo::Caps caps, const GlyphSet& glyphs);

    // The terminal's size. The next frame draws everything anew.
    void resize(int width, int height);
    // The terminal may show anything now (at the start, after a resume): the next frame
    // clears it and draws everything.
    void invalidate();
    // The terminal honours DEC double-width lines: 40-column screens go on them, one glyph a
    // cell, and the 80-column screens on single-width lines. Every frame that changes the
    // lines' width draws everything anew, and sets every line of the terminal to its width.
    // The next frame draws everything anew.
    void set_wide_lines(bool on);
    // The same, found out while a screen shows: an 80-column screen stays as drawn (its lines
    // are single width either way), and the next 40-column screen goes on double-width lines.
    void allow_wide_lines() { wide_lines_ = true; }

    // The bytes for the next frame: only the cells that differ from what the terminal shows,
    // each reached the shortest way, colours set only where they change, the cursor where the
    // model shows it. Empty when nothing changed. A terminal of 24 rows shows all but the row
    // that row_given_up() chooses for the frame's screen; a smaller one gets a note instead,
    // once.
    std::string frame(const dos::Screen& screen);

    // The terminal is large enough for the PC screen (else the frames show the note).
    bool fits() const { return width_ >= kCols && height_ >= kLeastRows; }
    int colors() const { return colors_; } // 16, 8 or 0, as cells are styled

  private:
    static constexpr int kCols = dos::kMaxCols; // terminal columns of the PC screen
    static constexpr int kRows = dos::kRows;

    std::string note(std::string_view text);
    void set_line_widths(std::string& out, bool doubled);
    int row_width(int trow) const; // the columns of a terminal row, in its own units
    void draw_cell(std::string& out, int row, int col, const TermCell& cell);
    void put_last_cell(std::string& out, int row, int col, const TermCell& cell);
    void move_to(std::string& out, int row, int col);
    std::string horizontal(int row, int from, int to) const;
    std::string rewrite(int row, int from, int to) const;
    void set_style(std::string& out, const CellStyle& style);
    void put_glyph(std::string& out, char32_t glyph) const;
    const TermCell* shadow_at(int row, int col) const;

    terminfo::Caps caps_;
    GlyphSet glyphs_; // the glyph of each character
    bool ascii_;      // every glyph is ASCII
    int colors_ = 0;  // 16, 8 or 0
    // The cursor motions and colours, formatted once for this terminal.
    terminfo::Formatted cup_, hpa_, vpa_, cuf_, cub_, cuu_, cud_;
    std::array<std::string, 16> setaf_, setab_; // by ANSI colour number
    int width_ = 0;                             // terminal columns
    int height_ = 0;                            // terminal rows
    int top_ = 0;                               // terminal row of the PC screen's first shown row
    int shown_ = kRows;       // rows of the PC screen the terminal shows: 25, or 24
    int gone_ = 0;            // the PC screen's row not shown (1 to 25), 0 for none
    int left_ = 0;            // terminal column of the PC screen's first column
    bool wide_lines_ = false; // 40-column screens go on double-width lines
    bool doubled_ = false;    // the PC screen's rows are double width on the terminal now
    int cell_left_ = 0;       // the first cell's terminal column, in its rows' own units
    bool drawn_ = false;      // shadow_ holds what the terminal shows
    bool note_shown_ = false; // the too-small note is up
    std::array<TermCell, kCols * kRows> shadow_{}; // the PC screen's area, by shown row
    dos::Screen last_;                             // the model's cells as the last frame drew them
    bool have_last_ = false;                       // false: look at every cell
    CellStyle pen_;                                // the terminal's current attributes and colours
    bool pen_known_ = false;                       // false: pen_ may be anything
    int row_ = -1, col_ = -1;                      // the terminal's cursor, -1 when not known
    int cursor_shown_ = -1;                        // 1 shown, 0 hidden, -1 not known
};

} // namespace term
