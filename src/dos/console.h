// The DOS console library and PC BIOS services the game and the kit are written against:
// screen output, keyboard with type-ahead, line input, clock, speaker, random numbers, the
// BIOS cursor service and "mode co80". Everything real goes through a Host.
#pragma once

#include <cstdint>
#include <deque>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "dos/host.h"
#include "dos/screen.h"

namespace dos {

// Registers of the BIOS video service, byte halves only: all the kit needs.
struct Regs {
    std::uint8_t ah = 0, al = 0, bh = 0, bl = 0, ch = 0, cl = 0, dh = 0, dl = 0;
};

// One argument of the printf-style outputs: "%c" and "%3d" take a number, "%s" a string.
using PrintArg = std::variant<int, std::string_view>;

inline constexpr int kTypeAhead = 15; // keys the PC's BIOS buffer held; further keys are dropped
inline constexpr int kLineMax = 127;  // characters DOS accepted in one input line
inline constexpr int kEof = -1;

class Console {
  public:
    explicit Console(Host& host);

    // ---- screen -------------------------------------------------------------------------
    void gotoxy(int x, int y);
    void clrscr();
    void textmode(int mode);
    void textcolor(int color);
    void highvideo();
    void normvideo();
    int wherex() const { return screen_.cur_x; }
    int wherey() const { return screen_.cur_y; }
    std::uint8_t textattr() const { return attr_; }
    std::uint8_t normal_attr() const { return normal_attr_; }

    // Plain output: each character keeps the attribute of its cell.
    template <class... A> void printf(std::string_view fmt, const A&... args) {
        format(fmt, {PrintArg(args)...}, false);
    }
    // Console output: each character takes the current attribute.
    template <class... A> void cprintf(std::string_view fmt, const A&... args) {
        format(fmt, {PrintArg(args)...}, true);
    }
    void put_plain(std::uint8_t ch) { put(ch, false); }
    void put_console(std::uint8_t ch) { put(ch, true); }

    // ---- keyboard and standard input ---------------------------------------------------
    // One key without echo, 0 to 255. Once input has ended for good it answers Esc (27), so
    // every wait for a key in the game leads to a way out.
    int getch();
    // True when a key is waiting (without taking it).
    bool kbhit();
    // scanf("%d", v): 1 when a number was stored, 0 when the next character is no number
    // (it stays unread), kEof when input ended first.
    int scanf_d(std::int16_t& value);
    // gets: the rest of the current line, or the next typed line, without its line end.
    // False when input ended before any character.
    bool gets(std::string& line);
    // Drops what is left of a typed line in standard input, through its line end; reads
    // nothing from the keyboard when nothing is left.
    void drop_pending_line();
    bool input_ended() const { return ended_; }

    // ---- time, speaker, random numbers --------------------------------------------------
    void delay(int ms);
    void sound(int hz);
    void nosound();
    int rand();
    void srand(unsigned seed);
    std::int64_t time();

    // ---- DOS and BIOS -------------------------------------------------------------------
    // Only "mode co80" (and "mode co40") are known; anything else is refused with -1 and
    // nothing is run.
    int system(std::string_view command);
    void int86(int intno, const Regs& in, Regs& out);
    std::span<const std::uint8_t, 1024> font() const;

    // ---- for front ends and tests --------------------------------------------------------
    const Screen& screen() const { return screen_; }
    void present() { host_.present(screen_); }

  private:
    void format(std::string_view fmt, std::initializer_list<PrintArg> args, bool console);
    void put(std::uint8_t ch, bool console);
    void advance(bool console);
    void line_feed(bool console);
    void scroll_up(std::uint8_t fill_attr);
    void set_mode(Mode mode);
    // Stamps row `y`, or every row, as written (Screen::marks).
    void mark(int y) {
        screen_.marks.rows[static_cast<std::size_t>(y - 1)] = ++screen_.marks.stamp;
    }
    void mark_all();

    // Type-ahead and line input.
    // A key as the BIOS buffer holds it: a character, or an extended key's second code.
    struct Key {
        std::uint8_t code = 0;
        bool extended = false;
    };
    std::optional<Key> host_key(std::optional<Millis> deadline);
    void pump_until(Millis deadline);
    std::optional<Key> next_key_blocking();
    bool fill_line(); // reads one edited line into stdin_; false at end of input
    std::optional<char> peek_stdin(bool wait);
    Millis timeline();

    Host& host_;
    Screen screen_;                           // what the user sees
    std::uint8_t attr_ = 0x07;                // current text attribute
    std::uint8_t normal_attr_ = 0x07;         // the attribute found under the cursor at start
    std::deque<Key> keys_;                    // BIOS type-ahead
    std::optional<std::uint8_t> second_code_; // of an extended key whose 0 getch gave
    std::string stdin_;                       // typed characters not yet read by scanf/gets
    bool ended_ = false;                      // input has ended for good
    Millis last_deadline_ = 0; // end of the last delay, to chain pauses without drift
    bool chained_ = false;     // true while delays follow each other with no key wait
    std::uint32_t rand_state_ = 1;
};

} // namespace dos
