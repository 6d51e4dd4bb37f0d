// The PC's key codes for SDL's key events.
#include "window/keymap.h"

#include <optional>

#include "dos/cp437.h"
#include "dos/keys.h"

namespace window {

namespace {

namespace key = dos::key;
namespace scan = dos::scan;

KeyAction codes(std::uint8_t first) {
    return {{first, 0}, 1, false, true};
}
KeyAction extended(std::uint8_t second) {
    if (second == 0) return {{}, 0, false, true}; // the PC had no code for it
    return {{key::kExtended, second}, 2, false, true};
}

// The second code of a cursor, editing or function key without modifiers; 0 for other keys.
// The keypad's keys count only without Num Lock: with it they type digits.
std::uint8_t plain_scan(SDL_Keycode k, bool num_lock) {
    switch (k) {
    case SDLK_UP:
        return scan::kUp;
    case SDLK_DOWN:
        return scan::kDown;
    case SDLK_LEFT:
        return scan::kLeft;
    case SDLK_RIGHT:
        return scan::kRight;
    case SDLK_HOME:
        return scan::kHome;
    case SDLK_END:
        return scan::kEnd;
    case SDLK_PAGEUP:
        return scan::kPgUp;
    case SDLK_PAGEDOWN:
        return scan::kPgDn;
    case SDLK_INSERT:
        return scan::kIns;
    case SDLK_DELETE:
        return scan::kDel;
    case SDLK_F11:
        return scan::kF11;
    case SDLK_F12:
        return scan::kF12;
    default:
        break;
    }
    if (k >= SDLK_F1 && k <= SDLK_F10) return static_cast<std::uint8_t>(scan::kF1 + (k - SDLK_F1));
    if (num_lock) return 0;
    switch (k) {
    case SDLK_KP_8:
        return scan::kUp;
    case SDLK_KP_2:
        return scan::kDown;
    case SDLK_KP_4:
        return scan::kLeft;
    case SDLK_KP_6:
        return scan::kRight;
    case SDLK_KP_5:
        return scan::kCenter;
    case SDLK_KP_7:
        return scan::kHome;
    case SDLK_KP_1:
        return scan::kEnd;
    case SDLK_KP_9:
        return scan::kPgUp;
    case SDLK_KP_3:
        return scan::kPgDn;
    case SDLK_KP_0:
        return scan::kIns;
    case SDLK_KP_PERIOD:
        return scan::kDel;
    default:
        return 0;
    }
}

// Ctrl with a character key: the control code, as the BIOS gave it.
std::optional<KeyAction> ctrl_code(SDL_Keycode k) {
    if (k >= SDLK_a && k <= SDLK_z) return codes(static_cast<std::uint8_t>(k - SDLK_a + 1));
    switch (k) {
    case SDLK_LEFTBRACKET:
        return codes(27);
    case SDLK_BACKSLASH:
        return codes(28);
    case SDLK_RIGHTBRACKET:
        return codes(29);
    case SDLK_6:
        return codes(30);
    case SDLK_MINUS:
        return codes(31);
    case SDLK_2:
        return extended(scan::kCtrlAt);
    default:
        return std::nullopt;
    }
}

// Decodes one UTF-8 character at `i`, advancing past it; nothing (and one byte skipped) for a
// malformed one.
std::optional<char32_t> next_utf8(std::string_view s, std::size_t& i) {
    const auto b0 = static_cast<unsigned char>(s[i++]);
    if (b0 < 0x80) return b0;
    int extra = 0;
    char32_t cp = 0;
    char32_t min = 0;
    if ((b0 & 0xE0) == 0xC0) {
        extra = 1, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        extra = 2, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        extra = 3, cp = b0 & 0x07, min = 0x10000;
    } else {
        return std::nullopt;
    }
    std::size_t j = i;
    for (int n = 0; n < extra; ++n, ++j) {
        if (j >= s.size() || (static_cast<unsigned char>(s[j]) & 0xC0) != 0x80) return std::nullopt;
        cp = cp << 6 | (static_cast<unsigned char>(s[j]) & 0x3F);
    }
    i = j;
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
    return cp;
}

} // namespace

KeyAction map_key(SDL_Keycode k, std::uint16_t mod) {
    const bool alt = (mod & KMOD_ALT) != 0;
    const bool ctrl = (mod & KMOD_CTRL) != 0;
    const bool shift = (mod & KMOD_SHIFT) != 0;
    const bool num_lock = (mod & KMOD_NUM) != 0;

    if (std::uint8_t plain = plain_scan(k, num_lock)) {
        const auto modifier = alt     ? dos::Modifier::Alt
                              : ctrl  ? dos::Modifier::Ctrl
                              : shift ? dos::Modifier::Shift
                                      : dos::Modifier::None;
        return extended(dos::modified_scan(plain, modifier));
    }
    switch (k) {
    case SDLK_ESCAPE:
        return codes(key::kEsc);
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
        if (alt) return {{}, 0, true, true};
        return codes(ctrl ? 10 : key::kEnter);
    case SDLK_BACKSPACE:
        return codes(ctrl ? 127 : key::kBackspace);
    case SDLK_TAB:
        if (alt || ctrl) return {{}, 0, false, true};
        return shift ? extended(scan::kShiftTab) : codes(key::kTab);
    case SDLK_SPACE:
        if (alt || ctrl) return codes(key::kSpace);
        return {}; // typed as text
    default:
        break;
    }
    if (alt) {
        // Letters and digits by the key's own character, whatever Shift or Caps Lock make of it.
        if ((k >= SDLK_a && k <= SDLK_z) || (k >= SDLK_0 && k <= SDLK_9))
            return extended(dos::alt_scan(static_cast<char>(k)));
        return {{}, 0, false, true};
    }
    if (ctrl) return ctrl_code(k).value_or(KeyAction{{}, 0, false, true});
    return {}; // a character key (typed as text) or a key the PC did not have
}

std::vector<std::uint8_t> map_text(std::string_view utf8) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < utf8.size();) {
        if (auto cp = next_utf8(utf8, i))
            if (auto code = dos::unicode_to_cp437(*cp)) out.push_back(*code);
    }
    return out;
}

bool may_be_third_level(SDL_Keycode k, std::uint16_t mod) {
    const bool right_alt_alone = (mod & KMOD_RALT) != 0 && (mod & KMOD_LALT) == 0;
    const bool ctrl_alt = (mod & KMOD_CTRL) != 0 && (mod & KMOD_ALT) != 0;
    if (!right_alt_alone && !ctrl_alt && (mod & KMOD_MODE) == 0) return false;
    // Keys that type a character: SDL names them by it (below 128, or flagged as no scan code)
    // and gives the PC's keys with codes of their own other names.
    if (plain_scan(k, (mod & KMOD_NUM) != 0) != 0) return false;
    switch (k) {
    case SDLK_ESCAPE:
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
    case SDLK_BACKSPACE:
    case SDLK_TAB:
    case SDLK_SPACE:
        return false;
    default:
        return k > SDLK_SPACE && (k < 128 || (k & SDLK_SCANCODE_MASK) == 0);
    }
}

KeyAction KeyTranslator::key_down(SDL_Keycode k, std::uint16_t mod) {
    KeyAction action = map_key(k, mod);
    pending_ = may_be_third_level(k, mod);
    if (pending_) {
        held_ = action;
        swallow_text_ = false;
        return {};
    }
    swallow_text_ = action.swallows_text;
    return action;
}

std::vector<std::uint8_t> KeyTranslator::text(std::string_view utf8) {
    if (pending_) { // the third level: the text is the key, whatever it is
        pending_ = false;
        swallow_text_ = true; // the rest of it, should it come in pieces, is the same text
        return map_text(utf8);
    }
    if (swallow_text_) return {};
    return map_text(utf8);
}

KeyAction KeyTranslator::flush() {
    if (!pending_) return {};
    pending_ = false;
    return held_;
}

} // namespace window
