// A terminal emulator for tests (libvterm): bytes in; cells with their glyphs, colours and
// attributes, each line's width, the cursor and the terminal's answers, out.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include <vterm.h>

#include "term/frame_writer.h"

namespace term_test {

class Emulator {
  public:
    Emulator(int width, int height)
        : vt_(vterm_new(height, width)), width_(width), height_(height) {
        vterm_set_utf8(vt_, 1);
        screen_ = vterm_obtain_screen(vt_);
        callbacks_.settermprop = [](VTermProp prop, VTermValue* value, void* user) {
            if (prop == VTERM_PROP_CURSORVISIBLE)
                static_cast<Emulator*>(user)->cursor_visible_ = value->boolean != 0;
            return 1;
        };
        vterm_screen_set_callbacks(screen_, &callbacks_, this);
        vterm_screen_reset(screen_, 1);
        vterm_output_set_callback(
            vt_,
            [](const char* s, std::size_t len, void* user) {
                static_cast<Emulator*>(user)->answers_.append(s, len);
            },
            this);
    }
    ~Emulator() { vterm_free(vt_); }
    Emulator(const Emulator&) = delete;
    Emulator& operator=(const Emulator&) = delete;

    void resize(int width, int height) {
        width_ = width;
        height_ = height;
        vterm_set_size(vt_, height, width);
    }

    // The bytes of one write.
    void feed(std::string_view bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }

    int width() const { return width_; }
    int height() const { return height_; }

    // The cell at (row, col), from 0, as the writer describes cells: colours -1 for the
    // terminal's defaults, 1000 for any colour that is not one of the palette's.
    term::TermCell cell(int row, int col) const {
        VTermScreenCell c{};
        vterm_screen_get_cell(screen_, VTermPos{row, col}, &c);
        term::TermCell out;
        out.glyph = c.chars[0] != 0 ? static_cast<char32_t>(c.chars[0]) : U' ';
        out.style.fg = VTERM_COLOR_IS_DEFAULT_FG(&c.fg) ? -1
                       : VTERM_COLOR_IS_INDEXED(&c.fg)  ? c.fg.indexed.idx
                                                        : 1000;
        out.style.bg = VTERM_COLOR_IS_DEFAULT_BG(&c.bg) ? -1
                       : VTERM_COLOR_IS_INDEXED(&c.bg)  ? c.bg.indexed.idx
                                                        : 1000;
        out.style.bold = c.attrs.bold != 0;
        out.style.blink = c.attrs.blink != 0;
        out.style.reverse = c.attrs.reverse != 0;
        return out;
    }

    // The row is a DEC double-width line: its cells are addressed in its own, wide, columns.
    bool line_double(int row) const {
        return vterm_state_get_lineinfo(vterm_obtain_state(vt_), row)->doublewidth != 0;
    }

    // What the terminal answered (cursor position reports) since the last call.
    std::string take_answers() { return std::exchange(answers_, std::string()); }

    int cursor_row() const { return cursor().row; }
    int cursor_col() const { return cursor().col; }
    bool cursor_visible() const { return cursor_visible_; }

  private:
    VTermPos cursor() const {
        VTermPos pos{};
        vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
        return pos;
    }

    VTerm* vt_;
    VTermScreen* screen_ = nullptr;
    VTermScreenCallbacks callbacks_{};
    int width_, height_;
    bool cursor_visible_ = true;
    std::string answers_;
};

} // namespace term_test
