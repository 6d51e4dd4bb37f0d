// Key decoding: CSI and SS3 sequences of xterm-like terminals and the Linux console, UTF-8
// characters mapped back to code page 437, and the control keys as the PC gives them.
#include "term/keys.h"

#include <cctype>

#include <iconv.h>

#include "dos/cp437.h"

namespace term {

namespace {

namespace scan = dos::scan;
using dos::Modifier;

constexpr char kEsc = '\x1b';
constexpr std::size_t kMaxSequence = 32; // longer "sequences" are noise, not keys

// The scan code of a CSI or SS3 sequence that ends in a letter; 0 when it is no key we know.
std::uint8_t letter_key(char final) {
    switch (final) {
    case 'A':
        return scan::kUp;
    case 'B':
        return scan::kDown;
    case 'C':
        return scan::kRight;
    case 'D':
        return scan::kLeft;
    case 'E':
    case 'G': // the Linux console's keypad 5
        return scan::kCenter;
    case 'H':
        return scan::kHome;
    case 'F':
        return scan::kEnd;
    case 'P':
        return scan::kF1;
    case 'Q':
        return scan::kF1 + 1;
    case 'R':
        return scan::kF1 + 2;
    case 'S':
        return scan::kF1 + 3;
    default:
        return 0;
    }
}

// The scan code of "CSI n ~" (VT220 editing and function keys); 0 when unknown.
std::uint8_t tilde_key(int n) {
    switch (n) {
    case 1:
    case 7:
        return scan::kHome;
    case 2:
        return scan::kIns;
    case 3:
        return scan::kDel;
    case 4:
    case 8:
        return scan::kEnd;
    case 5:
        return scan::kPgUp;
    case 6:
        return scan::kPgDn;
    case 23:
        return scan::kF11;
    case 24:
        return scan::kF12;
    default:
        break;
    }
    if (n >= 11 && n <= 15) return static_cast<std::uint8_t>(scan::kF1 + (n - 11));
    if (n >= 17 && n <= 21) return static_cast<std::uint8_t>(scan::kF1 + 5 + (n - 17));
    return 0;
}

// rxvt's own forms: "CSI a".."CSI d" are Shift with an arrow, "SS3 a".."SS3 d" Ctrl with one.
std::uint8_t rxvt_arrow(char final) {
    switch (final) {
    case 'a':
        return scan::kUp;
    case 'b':
        return scan::kDown;
    case 'c':
        return scan::kRight;
    case 'd':
        return scan::kLeft;
    default:
        return 0;
    }
}

// xterm's modifier parameter: 1 + (1 Shift, 2 Alt, 4 Ctrl, 8 Meta). Ctrl and Alt together
// had no code of their own on a PC.
std::optional<Modifier> xterm_modifier(int param, bool alt) {
    int bits = param > 1 ? param - 1 : 0;
    bool shift = bits & 1, ctrl = bits & 4;
    alt = alt || (bits & 2) || (bits & 8);
    if (ctrl && alt) return std::nullopt;
    if (alt) return Modifier::Alt;
    if (ctrl) return Modifier::Ctrl;
    if (shift) return Modifier::Shift;
    return Modifier::None;
}

bool is_continuation(unsigned char b) {
    return (b & 0xC0) == 0x80;
}

// The second byte of "Esc x" that opens a terminal string: OSC, DCS, SOS, PM, APC.
bool opens_string(char second) {
    return second == ']' || second == 'P' || second == 'X' || second == '^' || second == '_';
}

// The same as C1 controls: U+009D, U+0090, U+0098, U+009E, U+009F.
bool opens_string(char32_t c1) {
    return c1 == 0x9D || c1 == 0x90 || c1 == 0x98 || c1 == 0x9E || c1 == 0x9F;
}

constexpr char32_t kC1StringTerminator = 0x9C;

bool same_codeset(const char* a, const char* b) {
    // "UTF-8", "utf8", "ISO-8859-1", "iso88591": letters and digits alike, case aside.
    auto next = [](const char*& p) {
        while (*p != '\0' && !std::isalnum(static_cast<unsigned char>(*p))) ++p;
        return static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
    };
    for (;;) {
        char x = next(a), y = next(b);
        if (x != y) return false;
        if (x == '\0') return true;
        ++a;
        ++b;
    }
}

} // namespace

InputCharset input_charset(const char* codeset) {
    InputCharset set;
    if (codeset == nullptr || same_codeset(codeset, "UTF-8")) return set;
    set.utf8 = false;
    if (same_codeset(codeset, "ANSI_X3.4-1968") || same_codeset(codeset, "ASCII")) {
        set.utf8 = true;
        set.latin1_fallback = true;
        return set;
    }
    iconv_t cd = iconv_open("UTF-32LE", codeset);
    if (cd == reinterpret_cast<iconv_t>(-1)) return set;
    for (std::size_t i = 0; i < set.high.size(); ++i) {
        char in = static_cast<char>(0x80 + i);
        unsigned char out[8] = {};
        char* in_p = &in;
        char* out_p = reinterpret_cast<char*>(out);
        std::size_t in_left = 1, out_left = sizeof out;
        iconv(cd, nullptr, nullptr, nullptr, nullptr); // a fresh state for each byte
        if (iconv(cd, &in_p, &in_left, &out_p, &out_left) == static_cast<std::size_t>(-1) ||
            sizeof out - out_left != 4)
            continue; // no character of its own (part of a multibyte one, or none at all)
        set.high[i] = static_cast<char32_t>(out[0] | out[1] << 8 | out[2] << 16 |
                                            static_cast<char32_t>(out[3]) << 24);
    }
    iconv_close(cd);
    return set;
}

bool locale_names_utf8(const char* lc_all, const char* lc_ctype, const char* lang) {
    const char* name = nullptr;
    for (const char* v : {lc_all, lc_ctype, lang}) {
        if (v != nullptr && *v != '\0') {
            name = v;
            break;
        }
    }
    if (name == nullptr) return false; // the C locale
    // language[_territory][.codeset][@modifier]
    std::string_view n(name);
    const std::size_t dot = n.find('.');
    if (dot == std::string_view::npos) return false;
    std::string codeset(n.substr(dot + 1, n.find('@', dot) - dot - 1));
    return same_codeset(codeset.c_str(), "UTF-8");
}

void KeyDecoder::feed(std::string_view bytes) {
    buf_.append(bytes);
    decode();
}

std::optional<std::uint8_t> KeyDecoder::next() {
    if (keys_.empty()) return std::nullopt;
    std::uint8_t key = keys_.front();
    keys_.pop_front();
    return key;
}

void KeyDecoder::extended(std::uint8_t scan_code) {
    if (scan_code == 0) return;
    keys_.push_back(dos::key::kExtended);
    keys_.push_back(scan_code);
}

void KeyDecoder::flush() {
    while (!buf_.empty()) {
        if (buf_[0] == kEsc) {
            // An Esc at the end of a string that never came to its terminator: the player's.
            in_string_ = false;
            if (buf_.size() == 2 && (buf_[1] == 'O' || buf_[1] == '[' || opens_string(buf_[1]))) {
                // Alt+O, Alt+[, Alt+P... on its own: no sequence or string followed.
                extended(dos::alt_scan(buf_[1]));
                buf_.erase(0, 2);
            } else {
                keys_.push_back(dos::key::kEsc);
                buf_.erase(0, 1);
            }
        } else if (charset_.latin1_fallback) {
            // No UTF-8 character after all: its bytes are Latin-1 characters.
            latin1(static_cast<unsigned char>(buf_[0]));
            buf_.erase(0, 1);
        } else {
            // An unfinished UTF-8 character: its lead byte and the continuations that came.
            std::size_t n = 1;
            while (n < buf_.size() && is_continuation(static_cast<unsigned char>(buf_[n]))) ++n;
            buf_.erase(0, n);
        }
        decode();
    }
}

void KeyDecoder::decode() {
    while (!buf_.empty()) {
        auto b = static_cast<unsigned char>(buf_[0]);
        std::size_t used = 0;
        if (in_string_) {
            used = decode_string();
        } else if (b == 0x1b) {
            used = decode_escape();
        } else if (b < 0x80) {
            if (b == 0) {
                extended(scan::kCtrlAt); // Ctrl-@ (Ctrl-Space)
            } else if (b == 127) {
                keys_.push_back(dos::key::kBackspace); // the Backspace key of most terminals
            } else {
                keys_.push_back(b);
            }
            used = 1;
        } else if (!charset_.utf8) {
            used = decode_high_byte();
        } else {
            used = decode_utf8();
        }
        if (used == 0) return; // wait for the rest
        buf_.erase(0, used);
    }
}

std::size_t KeyDecoder::decode_escape() {
    if (buf_.size() < 2) return 0;
    char second = buf_[1];
    if (second == 'O' || second == '[') return decode_sequence(0, false);
    if (opens_string(second)) {
        // A terminal's string comes in one burst; Esc and that character alone are Alt with
        // the character (see flush()).
        if (buf_.size() < 3) return 0;
        in_string_ = true;
        string_len_ = 0;
        return 2;
    }
    if (second == kEsc) {
        // Esc before a sequence is Alt with that key (rxvt's Alt+arrow); Esc before anything
        // else was pressed on its own.
        if (buf_.size() < 3) return 0;
        if (buf_[2] == 'O' || buf_[2] == '[') return decode_sequence(1, true);
        keys_.push_back(dos::key::kEsc);
        return 1;
    }
    auto b = static_cast<unsigned char>(second);
    if (b < 0x80) {
        // A terminal sends Alt+key as Esc and the key. A key with no Alt code on a PC gives
        // nothing, as it gave nothing there; above all it is no Esc.
        extended(dos::alt_scan(second));
        return 2;
    }
    keys_.push_back(dos::key::kEsc); // Esc, then a character typed after it
    return 1;
}

std::size_t KeyDecoder::decode_sequence(std::size_t at, bool alt) {
    std::string_view seq(buf_);
    seq.remove_prefix(at);
    if (seq[1] == 'O') { // SS3: application cursor keys, F1 to F4, keypad
        if (seq.size() < 3) return 0;
        std::size_t final_at = 2;
        int modifier = 1;
        if (seq[2] >= '1' && seq[2] <= '9') { // an old xterm's "SS3 5 A"
            if (seq.size() < 4) return 0;
            modifier = seq[2] - '0';
            final_at = 3;
        }
        char final = seq[final_at];
        auto mod = xterm_modifier(modifier, alt);
        if (std::uint8_t key = letter_key(final); key != 0) {
            if (mod) extended(dos::modified_scan(key, *mod));
        } else if (std::uint8_t arrow = rxvt_arrow(final); arrow != 0) {
            extended(dos::modified_scan(arrow, alt ? Modifier::Alt : Modifier::Ctrl));
        } else if (final == 'M') {
            keys_.push_back(dos::key::kEnter); // keypad Enter
        } else if (final >= 'j' && final <= 'y') {
            keys_.push_back(static_cast<std::uint8_t>("*+,-./0123456789"[final - 'j']));
        }
        return at + final_at + 1;
    }
    // CSI: parameter bytes, intermediate bytes, one final byte.
    if (seq.size() >= 3 && seq[2] == '[') { // the Linux console's F1 to F5: ESC [ [ A..E
        if (seq.size() < 4) return 0;
        char final = seq[3];
        if (final >= 'A' && final <= 'E') {
            auto key = static_cast<std::uint8_t>(scan::kF1 + (final - 'A'));
            extended(dos::modified_scan(key, alt ? Modifier::Alt : Modifier::None));
        }
        return at + 4;
    }
    std::size_t i = 2;
    while (i < seq.size() && seq[i] >= 0x20 && seq[i] <= 0x3f) ++i;
    if (i == seq.size()) {
        if (i >= kMaxSequence) return at + i; // noise: drop it
        return 0;
    }
    auto final = static_cast<unsigned char>(seq[i]);
    if (final < 0x40 || final > 0x7e) {
        // Not a sequence after all (a control byte inside it): Esc was a key of its own.
        keys_.push_back(dos::key::kEsc);
        return 1;
    }
    std::string_view params = seq.substr(2, i - 2);
    bool private_params = !params.empty() && (params[0] < '0' || params[0] > ';');
    if (!private_params) {
        // The key's number, then the modifier: "CSI 1 ; 5 D" is Ctrl+Left.
        int values[2] = {0, 1};
        std::size_t n = 0;
        for (char c : params) {
            if (c == ';') {
                if (++n == 2) break;
                values[n] = 0;
                continue;
            }
            if (c < '0' || c > '9') break;
            if (values[n] < 1000) values[n] = values[n] * 10 + (c - '0');
        }
        auto mod = xterm_modifier(values[1], alt);
        std::uint8_t key = 0;
        if (final == '~') {
            key = tilde_key(values[0]);
        } else if (final == 'Z') {
            key = scan::kShiftTab;
            mod = Modifier::None;
        } else if (std::uint8_t arrow = rxvt_arrow(static_cast<char>(final)); arrow != 0) {
            key = arrow;
            mod = alt ? Modifier::Alt : Modifier::Shift;
        } else if (final == 'R' && n > 0 && values[0] != 1) {
            // A cursor position report that came too late for the start-up's question: a
            // modified F3 has 1 before its modifier, a report the row (the question's is 2).
            key = 0;
        } else {
            key = letter_key(static_cast<char>(final));
        }
        if (key != 0 && mod) extended(dos::modified_scan(key, *mod));
    }
    return at + i + 1;
}

std::size_t KeyDecoder::decode_utf8() {
    auto b = static_cast<unsigned char>(buf_[0]);
    std::size_t len = 0;
    char32_t cp = 0;
    if (b >= 0xC2 && b <= 0xDF) {
        len = 2;
        cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        len = 3;
        cp = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        len = 4;
        cp = b & 0x07;
    } else {
        return not_utf8(1); // a stray continuation or an invalid lead byte
    }
    for (std::size_t k = 1; k < len; ++k) {
        if (k >= buf_.size()) return 0;
        auto c = static_cast<unsigned char>(buf_[k]);
        if (!is_continuation(c)) return not_utf8(k); // broken: drop what came of it
        cp = (cp << 6) | (c & 0x3F);
    }
    bool overlong = (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
    bool invalid = overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF);
    if (invalid && charset_.latin1_fallback) return not_utf8(len);
    if (!invalid && cp >= 0x80 && cp <= 0x9F) {
        c1_control(cp);
    } else if (!invalid) {
        if (auto code = dos::unicode_to_cp437(cp)) keys_.push_back(*code);
    }
    return len;
}

std::size_t KeyDecoder::not_utf8(std::size_t drop) {
    if (!charset_.latin1_fallback) return drop;
    latin1(static_cast<unsigned char>(buf_[0]));
    return 1;
}

void KeyDecoder::latin1(unsigned char b) {
    if (b >= 0x80 && b <= 0x9F) {
        c1_control(b);
    } else if (auto code = dos::unicode_to_cp437(b)) {
        keys_.push_back(*code);
    }
}

std::size_t KeyDecoder::decode_high_byte() {
    char32_t cp = charset_.high[static_cast<unsigned char>(buf_[0]) - 0x80];
    if (cp >= 0x80 && cp <= 0x9F) {
        c1_control(cp);
    } else if (cp != 0) {
        if (auto code = dos::unicode_to_cp437(cp)) keys_.push_back(*code);
    }
    return 1;
}

void KeyDecoder::c1_control(char32_t cp) {
    // Other C1 controls (8-bit CSI and SS3 among them) come only from a terminal switched to
    // send them, which this program never does: they are dropped.
    if (opens_string(cp)) {
        in_string_ = true;
        string_len_ = 0;
    }
}

std::size_t KeyDecoder::decode_string() {
    auto end_at = [this](std::size_t used) {
        in_string_ = false;
        return used;
    };
    std::size_t i = 0;
    while (i < buf_.size()) {
        auto b = static_cast<unsigned char>(buf_[i]);
        if (b == 0x07) return end_at(i + 1);              // BEL, as xterm ends an OSC
        if (b == 0x18 || b == 0x1A) return end_at(i + 1); // CAN, SUB: cancelled
        if (b == 0x1b) {
            if (i + 1 >= buf_.size()) return i; // ST, or the start of something else
            if (buf_[i + 1] == '\\') return end_at(i + 2);
            return end_at(i); // cut short by a sequence (a key's), which is read as such
        }
        if (b < 0x20) return end_at(i); // no terminal sends controls in it: a typed key
        if (charset_.utf8 && b == 0xC2) {
            // U+009C, the string terminator as a C1 control, is C2 9C in UTF-8.
            if (i + 1 >= buf_.size()) return i;
            if (static_cast<unsigned char>(buf_[i + 1]) == kC1StringTerminator)
                return end_at(i + 2);
        }
        if (!charset_.utf8 && b >= 0x80 && charset_.high[b - 0x80] == kC1StringTerminator)
            return end_at(i + 1);
        ++i;
        if (++string_len_ >= kMaxTerminalString) return end_at(i);
    }
    return i;
}

} // namespace term
