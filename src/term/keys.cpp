// Key decoding: CSI and SS3 sequences of xterm-like terminals and the Linux console, UTF-8
// characters mapped back to code page 437, and the control keys as the PC gives them.
#include "term/keys.h"

#include "dos/cp437.h"

namespace term {

namespace {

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
    case 'Z':
        return scan::kShiftTab;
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

bool is_continuation(unsigned char b) {
    return (b & 0xC0) == 0x80;
}

} // namespace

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
    keys_.push_back(0);
    keys_.push_back(scan_code);
}

void KeyDecoder::flush() {
    while (!buf_.empty()) {
        if (buf_[0] == kEsc) {
            keys_.push_back(27);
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
        if (b == 0x1b) {
            used = decode_escape();
        } else if (b < 0x80) {
            if (b == 0) {
                extended(scan::kCtrlAt); // Ctrl-@ (Ctrl-Space)
            } else if (b == 127) {
                keys_.push_back(8); // the Backspace key of most terminals
            } else {
                keys_.push_back(b);
            }
            used = 1;
        } else if (!utf8_) {
            used = 1;
        } else {
            used = decode_utf8();
        }
        if (used == 0) return; // wait for the rest
        buf_.erase(0, used);
    }
}

std::size_t KeyDecoder::decode_escape() {
    if (buf_.size() < 2) return 0;
    char kind = buf_[1];
    if (kind == 'O') { // SS3: application cursor keys, F1 to F4, keypad
        if (buf_.size() < 3) return 0;
        char final = buf_[2];
        if (std::uint8_t key = letter_key(final); key != 0 && final != 'Z') {
            extended(key);
        } else if (final == 'M') {
            keys_.push_back(13); // keypad Enter
        } else if (final >= 'j' && final <= 'y') {
            keys_.push_back(static_cast<std::uint8_t>("*+,-./0123456789"[final - 'j']));
        }
        return 3;
    }
    if (kind != '[') {
        // Esc followed by something that starts no sequence: Esc, then that as typed.
        keys_.push_back(27);
        return 1;
    }
    // CSI: parameter bytes, intermediate bytes, one final byte.
    if (buf_.size() >= 3 && buf_[2] == '[') { // the Linux console's F1 to F5: ESC [ [ A..E
        if (buf_.size() < 4) return 0;
        char final = buf_[3];
        if (final >= 'A' && final <= 'E')
            extended(static_cast<std::uint8_t>(scan::kF1 + (final - 'A')));
        return 4;
    }
    std::size_t i = 2;
    while (i < buf_.size() && buf_[i] >= 0x20 && buf_[i] <= 0x3f) ++i;
    if (i == buf_.size()) {
        if (i >= kMaxSequence) return i; // noise: drop it
        return 0;
    }
    auto final = static_cast<unsigned char>(buf_[i]);
    if (final < 0x40 || final > 0x7e) {
        // Not a sequence after all (a control byte inside it): Esc was a key of its own.
        keys_.push_back(27);
        return 1;
    }
    std::string_view params(buf_.data() + 2, i - 2);
    bool private_params = !params.empty() && (params[0] < '0' || params[0] > ';');
    if (!private_params) {
        // Only the first parameter counts: modifiers (";5" for Ctrl) are not told apart.
        int first = 0;
        for (char c : params) {
            if (c < '0' || c > '9') break;
            first = first * 10 + (c - '0');
            if (first > 1000) break;
        }
        if (final == '~') {
            if (std::uint8_t key = tilde_key(first); key != 0) extended(key);
        } else if (std::uint8_t key = letter_key(static_cast<char>(final)); key != 0) {
            extended(key);
        }
    }
    return i + 1;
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
        return 1; // a stray continuation or an invalid lead byte
    }
    for (std::size_t k = 1; k < len; ++k) {
        if (k >= buf_.size()) return 0;
        auto c = static_cast<unsigned char>(buf_[k]);
        if (!is_continuation(c)) return k; // broken character: drop what came of it
        cp = (cp << 6) | (c & 0x3F);
    }
    bool overlong = (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
    bool invalid = overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF);
    if (!invalid) {
        if (auto code = dos::unicode_to_cp437(cp)) keys_.push_back(*code);
    }
    return len;
}

} // namespace term
