// SDL's key events turned into the codes a PC keyboard gave: extended keys as 0 and their scan
// code, Ctrl and Alt with a letter, typed text in code page 437. Pure, so it is tested without
// a display.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include <SDL_keycode.h>

namespace window {

// What one key press does.
struct KeyAction {
    std::array<std::uint8_t, 2> codes{}; // the key's codes for the game, in order
    int count = 0;                       // how many of `codes` there are; 0: none
    bool toggle_fullscreen = false;      // Alt+Enter: full screen on or off, no key for the game
    // The press also shows up as text (as SDL may send for Alt+D, say) that must not be typed:
    // a press that gives codes of its own, or has Ctrl or Alt held.
    bool swallows_text = false;
    bool operator==(const KeyAction&) const = default;
};

// The codes of a key press, from SDL's key code and modifier state (SDL_Keymod bits).
// Characters are left to text input (SDL_TEXTINPUT), except with Ctrl or Alt held:
//   arrows, Home, End, Page Up/Down, Insert, Delete, the keypad's keys without Num Lock, F1 to
//   F12: 0 and the scan code, with Alt, Ctrl or Shift the PC's code for that combination (Alt
//   first, then Ctrl, then Shift; nothing where the PC had no code);
//   Esc 27, Enter 13 (Ctrl+Enter 10), Backspace 8 (Ctrl+Backspace 127), Tab 9 (Shift+Tab 0,15);
//   Ctrl+A..Ctrl+Z 1..26, Ctrl+[ \ ] 27..29, Ctrl+6 30, Ctrl+- 31, Ctrl+2 0,3;
//   Alt+letter and Alt+digit 0 and the key's scan code (Alt+D 0,32);
//   Ctrl+Space and Alt+Space a Space;
//   Alt+Enter toggles full screen.
KeyAction map_key(SDL_Keycode key, std::uint16_t mod);

// Typed text (UTF-8, as SDL's text input gives it) as code page 437 bytes. A character that has
// no code, and bytes that are not UTF-8, are left out.
std::vector<std::uint8_t> map_text(std::string_view utf8);

// Whether a press of `key` with `mod` may be the third level of a character key, as AltGr or
// Ctrl+Alt gives it (AltGr+Q is @ on a German keyboard): right Alt without left Alt, Ctrl with
// Alt, or the Mode switch, on a key that types a character.
bool may_be_third_level(SDL_Keycode key, std::uint16_t mod);

// Key presses and typed text in the order SDL sends them: a press that swallows text (see
// KeyAction) drops the text events that follow it, until the next press. A press that may be
// the third level gives nothing at once: when SDL sends a text for it, that text is typed, and
// otherwise flush() gives the press's codes as Alt's.
class KeyTranslator {
  public:
    // Call flush() before each press and once the events in hand are handled.
    KeyAction key_down(SDL_Keycode key, std::uint16_t mod);
    std::vector<std::uint8_t> text(std::string_view utf8);
    KeyAction flush();

  private:
    bool swallow_text_ = false; // the last press gave its own codes
    bool pending_ = false;      // a press that may be the third level waits for its text
    KeyAction held_;            // ... and gives these when none comes
};

} // namespace window
