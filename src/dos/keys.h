// The key codes a PC keyboard gives through the BIOS: plain characters, and the second codes
// (scan codes) of the extended keys that arrive as 0 and then the code. One table for the game,
// every front end and the tests.
#pragma once

#include <cstdint>

namespace dos {

// Codes of plain keys.
namespace key {
inline constexpr std::uint8_t kExtended = 0; // first code of an extended key
inline constexpr std::uint8_t kBackspace = 8, kTab = 9, kEnter = 13, kEsc = 27, kSpace = 32;
} // namespace key

// Second codes of extended keys.
namespace scan {
inline constexpr std::uint8_t kCtrlAt = 3; // Ctrl-@ (Ctrl-Space on most terminals)
inline constexpr std::uint8_t kShiftTab = 15;
inline constexpr std::uint8_t kF1 = 59, kF10 = 68, kF11 = 133, kF12 = 134;
inline constexpr std::uint8_t kHome = 71, kUp = 72, kPgUp = 73, kLeft = 75, kCenter = 76,
                              kRight = 77, kEnd = 79, kDown = 80, kPgDn = 81, kIns = 82, kDel = 83;
// F1 to F10 with Shift, Ctrl and Alt: the first of ten codes each.
inline constexpr std::uint8_t kShiftF1 = 84, kCtrlF1 = 94, kAltF1 = 104;
inline constexpr std::uint8_t kShiftF11 = 135, kShiftF12 = 136, kCtrlF11 = 137, kCtrlF12 = 138,
                              kAltF11 = 139, kAltF12 = 140;
inline constexpr std::uint8_t kCtrlLeft = 115, kCtrlRight = 116, kCtrlEnd = 117, kCtrlPgDn = 118,
                              kCtrlHome = 119, kCtrlPgUp = 132, kCtrlUp = 141, kCtrlDown = 145,
                              kCtrlIns = 146, kCtrlDel = 147;
inline constexpr std::uint8_t kAltHome = 151, kAltUp = 152, kAltPgUp = 153, kAltLeft = 155,
                              kAltRight = 157, kAltEnd = 159, kAltDown = 160, kAltPgDn = 161,
                              kAltIns = 162, kAltDel = 163;
inline constexpr std::uint8_t kAlt1 = 120; // Alt+1 to Alt+9, then Alt+0 at 129
} // namespace scan

// The second code of Alt with a letter (either case) or a digit: the key's scan code, as in
// Alt+D 32 or Alt+1 120. 0 for a character that has no Alt code.
std::uint8_t alt_scan(char c);

enum class Modifier : std::uint8_t { None, Shift, Ctrl, Alt };

// The second code of an extended key held with a modifier, from the key's plain second code:
// Ctrl+Left 115, Alt+Up 152, Shift+F1 84. Shift leaves the cursor and editing keys as they are.
// 0 where the PC gave no code for that combination.
std::uint8_t modified_scan(std::uint8_t plain, Modifier modifier);

} // namespace dos
