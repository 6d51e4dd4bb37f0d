// The browser's key events turned into the codes a PC keyboard gave: extended keys as 0 and their
// scan code, Ctrl and Alt with a letter, typed characters in code page 437. Pure, so it is tested
// natively without a browser.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace web {

// The modifier state of a KeyboardEvent.
struct Modifiers {
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
    bool meta = false;     // Command or Windows key: its combinations belong to the browser
    bool altgraph = false; // getModifierState("AltGraph"): a layout's third level, not Alt
    bool option = false;   // on macOS, where Option (Alt to the browser) types characters
};

// What one key press does.
struct KeyAction {
    std::array<std::uint8_t, 2> codes{}; // the key's codes for the game, in order
    int count = 0;                       // how many of `codes` there are; 0: the press is not ours
    bool toggle_fullscreen = false;      // Alt+Enter: full screen on or off, no key for the game
    bool operator==(const KeyAction&) const = default;
};

// The codes of a key press, from the event's `code` (the physical key, "KeyD"), `key` (what it
// means in the layout, "d", "ArrowUp", "Unidentified") and modifiers:
//   arrows, Home, End, Page Up/Down, Insert, Delete, the keypad's keys without Num Lock, F1 to
//   F12: 0 and the scan code, with Alt, Ctrl or Shift the PC's code for that combination (Alt
//   first, then Ctrl, then Shift; nothing where the PC had no code);
//   Esc 27, Enter 13 (Ctrl+Enter 10), Backspace 8 (Ctrl+Backspace 127), Tab 9 (Shift+Tab 0,15;
//   nothing with Ctrl or Alt);
//   Ctrl+A..Ctrl+Z 1..26, Ctrl+[ \ ] 27..29, Ctrl+6 30, Ctrl+- 31, Ctrl+2 0,3;
//   Alt+letter and Alt+digit 0 and the key's scan code (Alt+D 0,32);
//   Ctrl+Space and Alt+Space a Space;
//   a typed character (AltGr's included, and on macOS Option's: Option+M is µ) its code page
//   437 byte, when it has one (else Option with a letter or digit is Alt with it);
//   Alt+Enter toggles full screen.
// A letter is taken from `key` in a Latin layout and from `code` otherwise, so Ctrl and Alt
// combinations work in every layout. Nothing with Meta held, and nothing for dead keys or keys
// an input method is composing ("Dead", "Process", "Unidentified"): their text arrives by
// map_text.
KeyAction map_key(std::string_view code, std::string_view key, const Modifiers& mods);

// Typed text (UTF-8, as an input element gives it, from a phone's keyboard or an input method)
// as code page 437 bytes: a line break is Enter (13); a character that has no code, and bytes
// that are not UTF-8, are left out.
std::vector<std::uint8_t> map_text(std::string_view utf8);

} // namespace web
