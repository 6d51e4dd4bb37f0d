// Whether a terminal honours DEC double-width lines, found out by asking it: a line set double
// width, the cursor sent past its middle, and the cursor's place as the terminal reports it.
// Pure: the question's bytes out, the terminal's bytes in; the host does the waiting.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace term {

// The line attributes: ESC # 6 makes the cursor's line double width, ESC # 5 single again.
inline constexpr std::string_view kDoubleWidthLine = "\x1b#6";
inline constexpr std::string_view kSingleWidthLine = "\x1b#5";

// How long the host waits for the answer; a terminal that has not answered by then counts as
// one without double-width lines.
inline constexpr int kWideLineProbeMs = 100;

class WideLineProbe {
  public:
    // For a terminal of `width` columns and `height` rows (as it says; 0 when it does not).
    WideLineProbe(int width, int height);

    // The bytes that ask: the cursor's line made double width, the cursor moved forward from
    // its first column as far as the terminal's width, a cursor position report requested, the
    // line single width again. The line is
    // row 2 (row 1 on a terminal of one row): a report for row 1 looks like a modified F3 key.
    std::string question() const;

    // The terminal's bytes as they come, in any pieces. True once the answer has come.
    bool feed(std::string_view bytes);
    bool answered() const { return answered_; }
    // The line kept the cursor within its first half: the terminal honours double-width lines.
    bool honoured() const { return answered_ && column_ <= (column_asked_ + 1) / 2; }
    // Everything that came but the answer, in order: keys the player typed meanwhile. Once
    // the wait is over, an unfinished answer among them is handed on as it is.
    const std::string& keys() const { return keys_; }
    std::string take_keys();
    // The keys that came so far, leaving what may still begin the answer: for the player's keys
    // while the wait goes on.
    std::string take_typed();

  private:
    // The length of a report for our row at the start of `s` (its column in `column`), 0 when
    // `s` starts with none, nothing when `s` may be the start of one.
    std::optional<std::size_t> report_at(std::string_view s, int& column) const;

    int row_;          // the line asked about, from 1
    int column_asked_; // the column the cursor was sent to, from 1
    bool answered_ = false;
    int column_ = 0;      // the column reported, from 1
    std::string pending_; // bytes that may begin the answer
    std::string keys_;    // bytes that are not the answer
};

} // namespace term
