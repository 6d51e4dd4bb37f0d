// The terminal's capabilities as the terminfo database describes them, and the expansion of a
// parameterised capability. The only place that includes term.h, whose macros and "struct term"
// would collide with the host's names.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace terminfo {

// The capability strings the front end uses, with their padding marks ("$<5>") removed; the
// parameterised ones as the database holds them, for expand(). Empty when the terminal lacks
// one. cud1 is usually a line feed: it only moves down with the terminal's output processing
// off, as the host keeps it while it runs.
struct Caps {
    std::string cup;                    // cursor_address (row, column)
    std::string hpa, vpa;               // column_address, row_address
    std::string cuf, cub, cuu, cud;     // cursor right, left, up, down by a count
    std::string cuf1, cub1, cuu1, cud1; // one step right, left, up, down
    std::string cr;                     // carriage return
    std::string home;                   // cursor to the top left
    std::string clear;                  // clear the screen and home the cursor
    std::string sgr0;                   // all attributes and colours off
    std::string op;                     // default colours
    std::string bold, blink, rev;       // attributes on
    std::string setaf, setab;           // foreground, background colour (ANSI numbering)
    std::string civis, cnorm;           // cursor invisible, cursor normal
    std::string smcup, rmcup;           // enter and leave the full-screen mode
    std::string ich1, ich;              // insert one blank, or a count of them, at the cursor
    std::string tsl, fsl;               // into and out of the status line (the title), with hs
    std::string smir, rmir;             // enter and leave insert mode
    int colors = 0;                     // max_colors; 0 without setaf
    bool am = false;                    // auto_right_margin: writing the last column wraps
    bool xenl = false;                  // eat_newline_glitch: ...but only at the next glyph
    bool msgr = false;                  // move_standout_mode: moving keeps attributes safe
};

enum class Lookup {
    Ok,
    NotSet,             // $TERM is unset or empty
    Unknown,            // the database has no such type
    NoCursorAddressing, // the type cannot place the cursor (TERM=dumb)
};

// Reads $TERM's entry into `caps`. Leaves nothing loaded.
Lookup load(Caps& caps);

// A parameterised capability with its parameters filled in, padding marks removed.
std::string expand(const std::string& cap, int p1, int p2 = 0);

// `cap` without its padding marks.
std::string strip_padding(std::string_view cap);

// A parameterised capability formatted as expand() formats it, without tiparm() at each use:
// its literal pieces and where its parameters go as decimal numbers (with the 1 that %i adds),
// found once and checked against tiparm() at values of one to three digits. A capability that
// no such pattern reproduces (numbers padded to a width or sent as characters, conditions) is
// expanded each time.
class Formatted {
  public:
    Formatted() = default;
    explicit Formatted(std::string cap);
    bool empty() const { return cap_.empty(); }
    std::string operator()(int p1, int p2 = 0) const;
    bool patterned() const { return patterned_; }

  private:
    struct Piece {
        std::string text; // literal bytes before the number
        int param = 0;    // 1 or 2: a parameter's number follows; 0: the end
        int offset = 0;   // added to the parameter
    };
    std::string format(int p1, int p2) const;

    std::string cap_;
    std::vector<Piece> pieces_;
    bool patterned_ = false;
};

} // namespace terminfo
