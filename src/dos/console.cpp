// The console model: how output changes the screen, how keys reach the readers, how pauses
// and the speaker meet the host's clock.
#include "dos/console.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <vector>

#include "dos/font8x8.h"

namespace dos {

namespace {

constexpr std::uint8_t kLightGrey = 0x07;
constexpr std::uint8_t kDefaultCursorStart = 6;
constexpr std::uint8_t kDefaultCursorEnd = 7;
// A chain of pauses keeps its own clock only while the host keeps up with it; after a longer
// stall (a suspended terminal, say) the next pause starts from the real time again.
constexpr Millis kChainSlack = 50;

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Names each console's marks, from 1: 0 is a screen that keeps none.
std::atomic<std::uint64_t> g_consoles{0};

} // namespace

Console::Console(Host& host) : host_(host) {
    screen_.marks.source = ++g_consoles;
    for (auto& cell : screen_.cells) cell = Cell{' ', kLightGrey};
    mark_all();
    // The normal attribute is what stood under the cursor at start, without blink.
    normal_attr_ = static_cast<std::uint8_t>(screen_.at(screen_.cur_x, screen_.cur_y).attr & 0x7F);
    attr_ = normal_attr_;
}

// ---- screen ---------------------------------------------------------------------------------

void Console::mark_all() {
    for (int y = 1; y <= kRows; ++y) mark(y);
}

void Console::gotoxy(int x, int y) {
    if (!screen_.on_screen(x, y)) return;
    screen_.cur_x = x;
    screen_.cur_y = y;
}

void Console::clrscr() {
    for (int y = 1; y <= kRows; ++y)
        for (int x = 1; x <= screen_.cols(); ++x) screen_.at(x, y) = Cell{' ', attr_};
    mark_all();
    screen_.cur_x = 1;
    screen_.cur_y = 1;
}

void Console::set_mode(Mode mode) {
    screen_.mode = mode;
    for (auto& cell : screen_.cells) cell = Cell{' ', kLightGrey};
    mark_all();
    screen_.cur_x = 1;
    screen_.cur_y = 1;
    screen_.cursor_start = kDefaultCursorStart;
    screen_.cursor_end = kDefaultCursorEnd;
}

void Console::textmode(int mode) {
    if (mode >= 0 && mode <= 3 && static_cast<Mode>(mode) != screen_.mode)
        set_mode(static_cast<Mode>(mode));
    attr_ = normal_attr_;
}

void Console::textcolor(int color) {
    attr_ = static_cast<std::uint8_t>((attr_ & 0x70) | (color & 0x8F));
}

void Console::highvideo() {
    attr_ = static_cast<std::uint8_t>(attr_ | 0x08);
}

void Console::normvideo() {
    attr_ = normal_attr_;
}

void Console::format(std::string_view fmt, std::initializer_list<PrintArg> args, bool console) {
    auto arg = args.begin();
    auto next_int = [&]() -> int {
        if (arg == args.end()) return 0;
        const PrintArg& a = *arg++;
        if (const int* v = std::get_if<int>(&a)) return *v;
        const auto& s = std::get<std::string_view>(a);
        return s.empty() ? 0 : static_cast<unsigned char>(s.front());
    };
    auto next_str = [&]() -> std::string_view {
        if (arg == args.end()) return {};
        const PrintArg& a = *arg++;
        if (const auto* s = std::get_if<std::string_view>(&a)) return *s;
        return {};
    };
    for (std::size_t i = 0; i < fmt.size(); ++i) {
        char c = fmt[i];
        if (c != '%' || i + 1 >= fmt.size()) {
            put(static_cast<std::uint8_t>(c), console);
            continue;
        }
        std::size_t j = i + 1;
        int width = 0;
        while (j < fmt.size() && is_digit(fmt[j])) width = width * 10 + (fmt[j++] - '0');
        if (j >= fmt.size()) break;
        std::string text;
        switch (fmt[j]) {
        case 'c':
            text.push_back(static_cast<char>(next_int() & 0xFF));
            break;
        case 's':
            text = std::string(next_str());
            break;
        case 'd':
            text = std::to_string(next_int());
            break;
        case '%':
            text.push_back('%');
            break; // = "%" trips a false GCC 12 warning under ASan
        default:
            text = std::string(fmt.substr(i, j - i + 1));
            break;
        }
        if (static_cast<int>(text.size()) < width)
            text.insert(0, static_cast<std::size_t>(width) - text.size(), ' ');
        for (char t : text) put(static_cast<std::uint8_t>(t), console);
        i = j;
    }
}

void Console::put(std::uint8_t ch, bool console) {
    switch (ch) {
    case 7:
        return; // bell: not drawn
    case 8:
        if (screen_.cur_x > 1) --screen_.cur_x;
        return;
    case 10:
        screen_.cur_x = 1;
        line_feed(console);
        return;
    case 9: // a tab writes blanks up to the next stop, every eight columns
        do { put(' ', console); } while ((screen_.cur_x - 1) % 8 != 0);
        return;
    case 13:
        screen_.cur_x = 1;
        return;
    default:
        break;
    }
    Cell& cell = screen_.at(screen_.cur_x, screen_.cur_y);
    cell.ch = ch;
    if (console) cell.attr = attr_;
    mark(screen_.cur_y);
    advance(console);
}

void Console::advance(bool console) {
    if (++screen_.cur_x > screen_.cols()) {
        screen_.cur_x = 1;
        line_feed(console);
    }
}

void Console::line_feed(bool console) {
    if (++screen_.cur_y <= kRows) return;
    screen_.cur_y = kRows;
    // Console output scrolls in the current attribute; plain output, like the BIOS teletype,
    // in the attribute of the cell under the cursor.
    scroll_up(console ? attr_ : screen_.at(screen_.cur_x, kRows).attr);
}

void Console::scroll_up(std::uint8_t fill_attr) {
    for (int y = 1; y < kRows; ++y)
        for (int x = 1; x <= screen_.cols(); ++x) screen_.at(x, y) = screen_.at(x, y + 1);
    for (int x = 1; x <= screen_.cols(); ++x) screen_.at(x, kRows) = Cell{' ', fill_attr};
    mark_all();
}

// ---- keyboard and standard input ------------------------------------------------------------

// The host sends an extended key as 0 and then its second code; the buffer keeps it as one key.
std::optional<Console::Key> Console::host_key(std::optional<Millis> deadline) {
    auto code = host_.wait_key(deadline);
    if (!code) return std::nullopt;
    if (*code != 0) return Key{*code, false};
    auto second = host_.wait_key(std::nullopt); // sent together with the 0
    if (!second) ended_ = true;
    return Key{second.value_or(0), true};
}

void Console::pump_until(Millis deadline) {
    while (auto key = host_key(deadline)) {
        if (keys_.size() < static_cast<std::size_t>(kTypeAhead)) keys_.push_back(*key);
    }
}

std::optional<Console::Key> Console::next_key_blocking() {
    if (!keys_.empty()) {
        host_.wait_until_seen(screen_);
        Key key = keys_.front();
        keys_.pop_front();
        return key;
    }
    if (ended_) return std::nullopt;
    present();
    chained_ = false;
    auto key = host_key(std::nullopt);
    if (!key) ended_ = true;
    return key;
}

int Console::getch() {
    // An extended key gives 0, and its second code at the next call; other readers never
    // see that second code.
    if (second_code_) {
        int code = *second_code_;
        second_code_.reset();
        return code;
    }
    auto key = next_key_blocking();
    if (!key) return 27;
    if (key->extended) {
        second_code_ = key->code;
        return 0;
    }
    return key->code;
}

bool Console::kbhit() {
    if (second_code_) return true;
    if (keys_.empty() && !ended_) pump_until(host_.now());
    return !keys_.empty();
}

bool Console::fill_line() {
    std::string line;
    std::vector<int> widths; // columns each character's echo took (a tab takes up to eight)
    for (;;) {
        auto key = next_key_blocking();
        if (!key) {
            stdin_ += line;
            return !line.empty();
        }
        if (key->extended) continue; // an extended key has no place in a line
        std::uint8_t k = key->code;
        if (k == 13 || k == 10) {
            put_plain(13);
            put_plain(10);
            stdin_ += line;
            stdin_ += '\n';
            return true;
        }
        if (k == 8 || k == 127 || k == 27) {
            // Backspace takes back one character, Esc the whole line; each leaves blanks
            // where its echo stood.
            std::size_t count = k == 27 ? line.size() : std::min<std::size_t>(1, line.size());
            for (std::size_t i = 0; i < count; ++i) {
                line.pop_back();
                for (int w = widths.back(); w > 0; --w) {
                    put_plain(8);
                    put_plain(' ');
                    put_plain(8);
                }
                widths.pop_back();
            }
            continue;
        }
        // A tab stays in the line, so that a number read sees white space there.
        if (k < 32 && k != 9) continue;
        if (static_cast<int>(line.size()) >= kLineMax) continue;
        line.push_back(static_cast<char>(k));
        int before = screen_.cur_x;
        put_plain(k);
        widths.push_back(screen_.cur_x > before ? screen_.cur_x - before : 1);
    }
}

std::optional<char> Console::peek_stdin(bool wait) {
    if (stdin_.empty() && (!wait || !fill_line())) return std::nullopt;
    return stdin_.front();
}

int Console::scanf_d(std::int16_t& value) {
    for (;;) {
        auto c = peek_stdin(true);
        if (!c) return kEof;
        if (!is_blank(*c)) break;
        stdin_.erase(0, 1);
    }
    std::size_t i = 0;
    bool negative = false;
    if ((stdin_[0] == '-' || stdin_[0] == '+') && stdin_.size() > 1 && is_digit(stdin_[1])) {
        negative = stdin_[0] == '-';
        i = 1;
    }
    if (i >= stdin_.size() || !is_digit(stdin_[i])) return 0;
    std::uint32_t v = 0; // only the low 16 bits count, so wrapping is harmless
    while (i < stdin_.size() && is_digit(stdin_[i]))
        v = v * 10u + static_cast<std::uint32_t>(stdin_[i++] - '0');
    if (negative) v = 0u - v;
    value = static_cast<std::int16_t>(static_cast<std::uint16_t>(v & 0xFFFFu));
    stdin_.erase(0, i);
    return 1;
}

bool Console::gets(std::string& line) {
    line.clear();
    if (stdin_.empty() && !fill_line()) return false;
    std::size_t end = stdin_.find('\n');
    if (end == std::string::npos) { // input ended in the middle of a line
        line = stdin_;
        stdin_.clear();
        return true;
    }
    line = stdin_.substr(0, end);
    stdin_.erase(0, end + 1);
    return true;
}

void Console::drop_pending_line() {
    if (stdin_.empty()) return;
    std::size_t end = stdin_.find('\n');
    stdin_.erase(0, end == std::string::npos ? stdin_.size() : end + 1);
}

// ---- time, speaker, random numbers ----------------------------------------------------------

// The game's clock: a tone and the pauses after it follow one another on it exactly, however
// long the host took to show a frame or start the speaker; a key wait starts it afresh.
Millis Console::timeline() {
    Millis now = host_.now();
    if (chained_ && now >= last_deadline_ && now - last_deadline_ <= kChainSlack)
        return last_deadline_;
    last_deadline_ = now;
    chained_ = true;
    return now;
}

void Console::delay(int ms) {
    if (ms <= 0) return;
    Millis deadline = timeline() + ms;
    present();
    pump_until(deadline);
    last_deadline_ = deadline;
    chained_ = true;
}

void Console::sound(int hz) {
    if (hz <= 0) {
        nosound();
        return;
    }
    host_.speaker(SpeakerEvent{timeline(), hz});
}

void Console::nosound() {
    host_.speaker(SpeakerEvent{timeline(), 0});
}

void Console::srand(unsigned seed) {
    rand_state_ = static_cast<std::uint32_t>(seed);
}

int Console::rand() {
    // A 32-bit permuted congruential generator; the top 15 bits of its output.
    rand_state_ = rand_state_ * 747796405u + 2891336453u;
    std::uint32_t s = rand_state_;
    std::uint32_t word = ((s >> ((s >> 28u) + 4u)) ^ s) * 277803737u;
    word = (word >> 22u) ^ word;
    return static_cast<int>(word >> 17u);
}

std::int64_t Console::time() {
    return host_.time_seconds();
}

// ---- DOS and BIOS ---------------------------------------------------------------------------

int Console::system(std::string_view command) {
    std::string words;
    for (char c : command) {
        if (is_blank(c)) {
            if (!words.empty() && words.back() != ' ') words.push_back(' ');
        } else {
            words.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
        }
    }
    if (!words.empty() && words.back() == ' ') words.pop_back();
    if (words == "mode co80") {
        set_mode(Mode::C80);
        return 0;
    }
    if (words == "mode co40") {
        set_mode(Mode::C40);
        return 0;
    }
    return -1; // no command interpreter here: nothing else is run
}

void Console::int86(int intno, const Regs& in, Regs& out) {
    Regs result = in;
    if (intno == 0x10) {
        switch (in.ah) {
        case 1:
            screen_.cursor_start = in.ch;
            screen_.cursor_end = in.cl;
            break;
        case 3:
            result.ch = screen_.cursor_start;
            result.cl = screen_.cursor_end;
            result.dh = static_cast<std::uint8_t>(screen_.cur_y - 1);
            result.dl = static_cast<std::uint8_t>(screen_.cur_x - 1);
            break;
        default:
            break;
        }
    }
    out = result;
}

std::span<const std::uint8_t, 1024> Console::font() const {
    return font8x8();
}

} // namespace dos
