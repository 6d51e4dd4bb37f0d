// The text-screen drawing kit: cursor shape, lines and boxes, wipes and the big-letter banner,
// drawn on the console model. No routine checks its arguments; positions off the screen are
// ignored by the console.
#pragma once

#include <string_view>

#include "dos/console.h"

namespace kit {

class Kit {
  public:
    explicit Kit(dos::Console& con) : con_(con) {}

    // ---- cursor shape --------------------------------------------------------------------
    void cursoroff();
    void cursoron();

    // ---- lines and boxes -----------------------------------------------------------------
    void hline1(int x1, int y1, int x2);
    void hline2(int x1, int y1, int x2);
    void vline1(int x1, int y1, int y2);
    void vline2(int x1, int y1, int y2);
    void box1(int x1, int y1, int x2, int y2);
    void box2(int x1, int y1, int x2, int y2);
    void box3(int x1, int y1, int x2, int y2);
    void box4(int x1, int y1, int x2, int y2);
    void boxw(int x1, int y1, int x2, int y2);

    // ---- wipes ---------------------------------------------------------------------------
    void clear(int x1, int y1, int x2, int y2, int xdelay, int ydelay);
    void fill(int asci, int x1, int y1, int x2, int y2, int xdelay, int ydelay);

    // ---- banner --------------------------------------------------------------------------
    void bigword(int x, int y, std::string_view word, int asci, int size);

    // The captured cursor shape, -1 while nothing is captured.
    int captured_start() const { return cursorstart; }
    int captured_end() const { return cursorend; }

  private:
    void initcur();
    void hline(int x1, int y1, int x2, int ch);
    void vline(int x1, int y1, int y2, int ch);
    struct FrameChars {
        int top_left, bottom_left, top_right, bottom_right, side, top, bottom;
    };
    void frame(int x1, int y1, int x2, int y2, const FrameChars& c);
    void sides_and_edges(int x1, int y1, int x2, int y2, const FrameChars& c);
    void wipe(int asci, int x1, int y1, int x2, int y2, int xdelay, int ydelay);

    dos::Console& con_;
    int cursorstart = -1; // start scan line as first found
    int cursorend = -1;   // end scan line as first found
};

} // namespace kit
