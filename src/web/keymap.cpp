// The browser's key names and typed text to the PC's key codes.
#include "web/keymap.h"

#include <optional>

#include "dos/cp437.h"
#include "dos/keys.h"

namespace web {

namespace {

using dos::Modifier;

// ---- names of keys ------------------------------------------------------------------------------

struct Named {
    std::string_view key;
    std::uint8_t scan;
};

// The keys that arrive as 0 and a scan code, by their KeyboardEvent.key names. The keypad gives
// the same names without Num Lock ("Clear" is its 5).
constexpr Named kExtendedKeys[] = {
    {"ArrowUp", dos::scan::kUp},     {"ArrowDown", dos::scan::kDown},
    {"ArrowLeft", dos::scan::kLeft}, {"ArrowRight", dos::scan::kRight},
    {"Home", dos::scan::kHome},      {"End", dos::scan::kEnd},
    {"PageUp", dos::scan::kPgUp},    {"PageDown", dos::scan::kPgDn},
    {"Insert", dos::scan::kIns},     {"Delete", dos::scan::kDel},
    {"Clear", dos::scan::kCenter},   {"F1", dos::scan::kF1},
    {"F2", dos::scan::kF1 + 1},      {"F3", dos::scan::kF1 + 2},
    {"F4", dos::scan::kF1 + 3},      {"F5", dos::scan::kF1 + 4},
    {"F6", dos::scan::kF1 + 5},      {"F7", dos::scan::kF1 + 6},
    {"F8", dos::scan::kF1 + 7},      {"F9", dos::scan::kF1 + 8},
    {"F10", dos::scan::kF10},        {"F11", dos::scan::kF11},
    {"F12", dos::scan::kF12},
};

std::optional<std::uint8_t> extended_scan(std::string_view key) {
    for (const Named& n : kExtendedKeys)
        if (n.key == key) return n.scan;
    return std::nullopt;
}

// ---- characters -----------------------------------------------------------------------------

// The codepoint at the start of `s` and its length in bytes; length 0 for bytes that are not
// UTF-8 (a stray continuation byte, an overlong form, a surrogate, past U+10FFFF).
struct Decoded {
    char32_t cp = 0;
    std::size_t length = 0;
};

Decoded decode_utf8(std::string_view s) {
    if (s.empty()) return {};
    const auto b0 = static_cast<unsigned char>(s[0]);
    if (b0 < 0x80) return {b0, 1};
    std::size_t n = 0;
    char32_t cp = 0;
    if ((b0 & 0xE0) == 0xC0) {
        n = 2, cp = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        n = 3, cp = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        n = 4, cp = b0 & 0x07;
    } else {
        return {};
    }
    if (s.size() < n) return {};
    for (std::size_t i = 1; i < n; ++i) {
        const auto b = static_cast<unsigned char>(s[i]);
        if ((b & 0xC0) != 0x80) return {};
        cp = (cp << 6) | (b & 0x3F);
    }
    constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kLeast[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {};
    return {cp, n};
}

// The one character a printing key gives, or nothing for a named key ("Enter", "Dead").
std::optional<char32_t> single_character(std::string_view key) {
    const Decoded d = decode_utf8(key);
    if (d.length == 0 || d.length != key.size()) return std::nullopt;
    if (d.cp < 0x20 || d.cp == 0x7F) return std::nullopt;
    return d.cp;
}

bool is_ascii_letter(char32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_ascii_digit(char32_t c) {
    return c >= '0' && c <= '9';
}

// The letter or digit of the key, lower case: from the layout's character when that is one,
// else from the physical key ("KeyD", "Digit1"), so that Ctrl and Alt work in any layout and
// with Shift or Option changing the character.
std::optional<char> letter_or_digit(std::string_view code, std::optional<char32_t> ch) {
    if (ch && is_ascii_letter(*ch)) return static_cast<char>(*ch | 0x20);
    if (ch && is_ascii_digit(*ch)) return static_cast<char>(*ch);
    if (code.size() == 4 && code.starts_with("Key") && code[3] >= 'A' && code[3] <= 'Z')
        return static_cast<char>(code[3] | 0x20);
    if (code.size() == 6 && code.starts_with("Digit") && code[5] >= '0' && code[5] <= '9')
        return code[5];
    return std::nullopt;
}

// The character Ctrl with a punctuation key stands for: from the layout's character, else the
// physical key's character on a US keyboard.
std::optional<char> ctrl_punctuation(std::string_view code, std::optional<char32_t> ch) {
    if (ch && (*ch == '[' || *ch == '\\' || *ch == ']' || *ch == '-'))
        return static_cast<char>(*ch);
    if (code == "BracketLeft") return '[';
    if (code == "Backslash") return '\\';
    if (code == "BracketRight") return ']';
    if (code == "Minus") return '-';
    return std::nullopt;
}

KeyAction one(std::uint8_t code) {
    return {{code, 0}, 1, false};
}
KeyAction two(std::uint8_t first, std::uint8_t second) {
    return {{first, second}, 2, false};
}
KeyAction extended(std::uint8_t scan) {
    return scan == 0 ? KeyAction{} : two(dos::key::kExtended, scan);
}

Modifier strongest(const Modifiers& mods) {
    if (mods.alt) return Modifier::Alt;
    if (mods.ctrl) return Modifier::Ctrl;
    if (mods.shift) return Modifier::Shift;
    return Modifier::None;
}

std::optional<std::uint8_t> cp437_of(char32_t c) {
    return dos::unicode_to_cp437(c);
}

} // namespace

// ---- key presses ------------------------------------------------------------------------------

KeyAction map_key(std::string_view code, std::string_view key, const Modifiers& mods) {
    if (mods.meta) return {};

    if (auto scan = extended_scan(key)) return extended(dos::modified_scan(*scan, strongest(mods)));

    if (key == "Escape") return one(dos::key::kEsc);
    if (key == "Enter") {
        if (mods.alt) return {{}, 0, true};
        return one(mods.ctrl ? 10 : dos::key::kEnter);
    }
    if (key == "Backspace") return one(mods.ctrl ? 127 : dos::key::kBackspace);
    if (key == "Tab") {
        if (mods.ctrl || mods.alt) return {}; // the browser's and the desktop's
        return mods.shift ? extended(dos::scan::kShiftTab) : one(dos::key::kTab);
    }

    const std::optional<char32_t> ch = single_character(key);
    if (ch && *ch == ' ') return one(dos::key::kSpace); // with Ctrl or Alt too

    // A layout's third level (AltGr, or Ctrl+Alt where the browser cannot tell it apart) types
    // its character; on a key that has none, Ctrl+Alt is Alt.
    const bool third_level = mods.altgraph || (mods.ctrl && mods.alt && ch &&
                                               !is_ascii_letter(*ch) && !is_ascii_digit(*ch));
    if (third_level) {
        if (!ch) return {};
        if (auto b = cp437_of(*ch)) return one(*b);
        return {};
    }

    // macOS's Option is Alt to the browser but types the layout's other characters: one that
    // is not the key's own letter or digit is text, where code page 437 has it; an accent
    // it starts (a dead key) is the input's, whose text arrives by map_text.
    if (mods.option && mods.alt && !mods.ctrl) {
        if (key == "Dead") return {};
        if (ch && !is_ascii_letter(*ch) && !is_ascii_digit(*ch)) {
            if (auto b = cp437_of(*ch)) return one(*b);
        }
    }

    if (mods.alt) {
        auto c = letter_or_digit(code, ch);
        return c ? extended(dos::alt_scan(*c)) : KeyAction{};
    }
    if (mods.ctrl) {
        auto c = letter_or_digit(code, ch);
        if (c && *c >= 'a' && *c <= 'z') return one(static_cast<std::uint8_t>(*c - 'a' + 1));
        if (c == '2') return extended(dos::scan::kCtrlAt);
        if (c == '6') return one(30);
        switch (ctrl_punctuation(code, ch).value_or(0)) {
        case '[':
            return one(27);
        case '\\':
            return one(28);
        case ']':
            return one(29);
        case '-':
            return one(31);
        default:
            return {};
        }
    }

    if (!ch) return {}; // "Dead", "Process", "Unidentified", Shift alone, ...
    if (auto b = cp437_of(*ch)) return one(*b);
    return {};
}

// ---- typed text ---------------------------------------------------------------------------------

std::vector<std::uint8_t> map_text(std::string_view utf8) {
    std::vector<std::uint8_t> out;
    while (!utf8.empty()) {
        const Decoded d = decode_utf8(utf8);
        if (d.length == 0) {
            utf8.remove_prefix(1);
            continue;
        }
        utf8.remove_prefix(d.length);
        if (d.cp == '\r' || d.cp == '\n') {
            if (d.cp == '\r' && !utf8.empty() && utf8.front() == '\n') utf8.remove_prefix(1);
            out.push_back(dos::key::kEnter);
        } else if (d.cp == '\t') {
            out.push_back(dos::key::kTab);
        } else if (auto b = cp437_of(d.cp)) {
            out.push_back(*b);
        }
    }
    return out;
}

} // namespace web
