// The window's key mapping: SDL key codes and modifiers to the PC's codes, typed text to code
// page 437, and text swallowed after a key that gave its own codes.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "dos/keys.h"
#include "window/keymap.h"

namespace {

using window::KeyAction;
namespace scan = dos::scan;

struct KeyCase {
    const char* name;
    SDL_Keycode key;
    std::uint16_t mod;
    std::vector<int> codes;
    bool fullscreen = false;
};

void PrintTo(const KeyCase& c, std::ostream* os) {
    *os << c.name;
}

std::vector<int> codes_of(const KeyAction& a) {
    return {a.codes.begin(), a.codes.begin() + a.count};
}

const std::vector<KeyCase> kKeys = {
    // The cursor and editing keys, plain and with modifiers.
    {"Up", SDLK_UP, KMOD_NONE, {0, 72}},
    {"Left", SDLK_LEFT, KMOD_NONE, {0, 75}},
    {"Right", SDLK_RIGHT, KMOD_NONE, {0, 77}},
    {"Down", SDLK_DOWN, KMOD_NONE, {0, 80}},
    {"Home", SDLK_HOME, KMOD_NONE, {0, 71}},
    {"End", SDLK_END, KMOD_NONE, {0, 79}},
    {"PageUp", SDLK_PAGEUP, KMOD_NONE, {0, 73}},
    {"PageDown", SDLK_PAGEDOWN, KMOD_NONE, {0, 81}},
    {"Insert", SDLK_INSERT, KMOD_NONE, {0, 82}},
    {"Delete", SDLK_DELETE, KMOD_NONE, {0, 83}},
    {"ShiftUpIsUp", SDLK_UP, KMOD_LSHIFT, {0, 72}},
    {"CtrlLeft", SDLK_LEFT, KMOD_LCTRL, {0, scan::kCtrlLeft}},
    {"RightCtrlRight", SDLK_RIGHT, KMOD_RCTRL, {0, scan::kCtrlRight}},
    {"AltUp", SDLK_UP, KMOD_LALT, {0, scan::kAltUp}},
    {"AltBeforeCtrl", SDLK_DELETE, KMOD_LCTRL | KMOD_LALT, {0, scan::kAltDel}},
    // Function keys.
    {"F1", SDLK_F1, KMOD_NONE, {0, 59}},
    {"F10", SDLK_F10, KMOD_NONE, {0, 68}},
    {"F11", SDLK_F11, KMOD_NONE, {0, 133}},
    {"F12", SDLK_F12, KMOD_NONE, {0, 134}},
    {"ShiftF1", SDLK_F1, KMOD_LSHIFT, {0, 84}},
    {"CtrlF10", SDLK_F10, KMOD_LCTRL, {0, 103}},
    {"AltF2", SDLK_F2, KMOD_LALT, {0, 105}},
    {"ShiftF12", SDLK_F12, KMOD_RSHIFT, {0, scan::kShiftF12}},
    // The keypad: cursor keys without Num Lock, left to text with it.
    {"Keypad8", SDLK_KP_8, KMOD_NONE, {0, 72}},
    {"Keypad5", SDLK_KP_5, KMOD_NONE, {0, 76}},
    {"KeypadPeriod", SDLK_KP_PERIOD, KMOD_NONE, {0, 83}},
    {"CtrlKeypad4", SDLK_KP_4, KMOD_LCTRL, {0, scan::kCtrlLeft}},
    {"Keypad8NumLock", SDLK_KP_8, KMOD_NUM, {}},
    {"KeypadEnter", SDLK_KP_ENTER, KMOD_NUM, {13}},
    // Control keys.
    {"Esc", SDLK_ESCAPE, KMOD_NONE, {27}},
    {"Enter", SDLK_RETURN, KMOD_NONE, {13}},
    {"CtrlEnter", SDLK_RETURN, KMOD_LCTRL, {10}},
    {"Backspace", SDLK_BACKSPACE, KMOD_NONE, {8}},
    {"CtrlBackspace", SDLK_BACKSPACE, KMOD_RCTRL, {127}},
    {"Tab", SDLK_TAB, KMOD_NONE, {9}},
    {"ShiftTab", SDLK_TAB, KMOD_LSHIFT, {0, 15}},
    // Ctrl with characters.
    {"CtrlA", SDLK_a, KMOD_LCTRL, {1}},
    {"CtrlZ", SDLK_z, KMOD_RCTRL, {26}},
    {"CtrlShiftC", SDLK_c, KMOD_LCTRL | KMOD_LSHIFT, {3}},
    {"CtrlCapsLockH", SDLK_h, KMOD_LCTRL | KMOD_CAPS, {8}},
    {"CtrlBracket", SDLK_LEFTBRACKET, KMOD_LCTRL, {27}},
    {"CtrlBackslash", SDLK_BACKSLASH, KMOD_LCTRL, {28}},
    {"CtrlMinus", SDLK_MINUS, KMOD_LCTRL, {31}},
    {"Ctrl2", SDLK_2, KMOD_LCTRL, {0, 3}},
    {"CtrlSpace", SDLK_SPACE, KMOD_LCTRL, {32}},
    // Alt with letters and digits: the key's scan code, whatever Shift says.
    {"AltD", SDLK_d, KMOD_LALT, {0, 32}},
    {"AltShiftD", SDLK_d, KMOD_LALT | KMOD_LSHIFT, {0, 32}},
    {"RightAltQ", SDLK_q, KMOD_RALT, {0, 16}},
    {"AltZ", SDLK_z, KMOD_LALT, {0, 44}},
    {"Alt1", SDLK_1, KMOD_LALT, {0, 120}},
    {"Alt0", SDLK_0, KMOD_LALT, {0, 129}},
    {"AltSpace", SDLK_SPACE, KMOD_LALT, {32}},
    {"AltComma", SDLK_COMMA, KMOD_LALT, {}},
    // Alt+Enter belongs to the window.
    {"AltEnter", SDLK_RETURN, KMOD_LALT, {}, true},
    {"AltKeypadEnter", SDLK_KP_ENTER, KMOD_RALT, {}, true},
    // Characters are typed as text, and keys the PC did not have give nothing.
    {"LetterIsText", SDLK_a, KMOD_NONE, {}},
    {"ShiftLetterIsText", SDLK_a, KMOD_LSHIFT, {}},
    {"SpaceIsText", SDLK_SPACE, KMOD_NONE, {}},
    {"ShiftAlone", SDLK_LSHIFT, KMOD_LSHIFT, {}},
    {"PrintScreen", SDLK_PRINTSCREEN, KMOD_NONE, {}},
};

class KeyMapTest : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyMapTest, GivesThePcCodes) {
    const KeyCase& c = GetParam();
    const KeyAction a = window::map_key(c.key, c.mod);
    EXPECT_EQ(codes_of(a), c.codes);
    EXPECT_EQ(a.toggle_fullscreen, c.fullscreen);
    // Text that a press with codes of its own, or with Ctrl or Alt, brings along is not typed.
    const bool ctrl_or_alt = (c.mod & (KMOD_CTRL | KMOD_ALT)) != 0;
    EXPECT_EQ(a.swallows_text, a.count > 0 || c.fullscreen || ctrl_or_alt);
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyMapTest, ::testing::ValuesIn(kKeys),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

struct TextCase {
    const char* name;
    std::string utf8;
    std::vector<int> codes;
};

void PrintTo(const TextCase& c, std::ostream* os) {
    *os << c.name;
}

const std::vector<TextCase> kTexts = {
    {"Ascii", "aZ 9~", {'a', 'Z', ' ', '9', '~'}},
    {"Accents", "H\xC3\xA9\xC3\xBC\xC3\x87", {'H', 130, 129, 128}},      // Héü Ç
    {"Signs", "\xC3\x9F\xC2\xBD\xC2\xB0\xCF\x80", {225, 171, 248, 227}}, // ß ½ ° π
    {"NoCodeIsLeftOut",
     "a\xE2\x82\xAC"
     "b",
     {'a', 'b'}}, // the euro sign has none
    {"FourBytes", "\xF0\x9F\x98\x80!", {'!'}},
    {"ControlsAreNotText", "\t\r\x7F", {}},
    {"Truncated", "a\xC3", {'a'}},
    {"Overlong", "\xC0\xAFx", {'x'}},
    {"Surrogate", "\xED\xA0\x80y", {'y'}},
    {"StrayContinuation", "\x80z", {'z'}},
    {"PastUnicode", "\xF4\x90\x80\x80w", {'w'}},
};

class TextMapTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(TextMapTest, GivesCodePage437) {
    const auto got = window::map_text(GetParam().utf8);
    EXPECT_EQ(std::vector<int>(got.begin(), got.end()), GetParam().codes);
}

INSTANTIATE_TEST_SUITE_P(Texts, TextMapTest, ::testing::ValuesIn(kTexts),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// SDL sends a key press and then the text it typed. Alt+D is 0,32 alone; a plain key after it
// types again.
TEST(KeyTranslator, DropsTheTextOfAKeyWithCodesOfItsOwnUntilTheNextPress) {
    window::KeyTranslator t;
    EXPECT_EQ(codes_of(t.key_down(SDLK_LALT, KMOD_LALT)), std::vector<int>{});
    EXPECT_EQ(codes_of(t.key_down(SDLK_d, KMOD_LALT)), (std::vector<int>{0, 32}));
    EXPECT_TRUE(t.text("d").empty());
    EXPECT_TRUE(t.text("d").empty()); // an input method may send it in pieces

    EXPECT_EQ(codes_of(t.key_down(SDLK_e, KMOD_NONE)), std::vector<int>{});
    EXPECT_EQ(t.text("e"), std::vector<std::uint8_t>{'e'});

    t.key_down(SDLK_RETURN, KMOD_LALT); // full screen
    EXPECT_TRUE(t.text("\r").empty());
    t.key_down(SDLK_LSHIFT, KMOD_LSHIFT);
    t.key_down(SDLK_e, KMOD_LSHIFT);
    EXPECT_EQ(t.text("\xC3\x89"), std::vector<std::uint8_t>{144}); // É
}

// AltGr and the third level: a press with right Alt alone, or Ctrl+Alt, followed by the text it
// typed is that text (in code page 437); without a text it is Alt's, as on a keyboard whose
// right Alt is an Alt; with left Alt held it is Alt's in any case.
struct Event {
    SDL_Keycode key = 0; // a press, or 0 for...
    std::uint16_t mod = KMOD_NONE;
    const char* text = nullptr; // ... a text event
};

struct LevelCase {
    const char* name;
    std::vector<Event> events;
    std::vector<int> codes;
};

void PrintTo(const LevelCase& c, std::ostream* os) {
    *os << c.name;
}

class ThirdLevelTest : public ::testing::TestWithParam<LevelCase> {};

// Plays the events as the window host does: flush before each press and at the end.
TEST_P(ThirdLevelTest, TypesTheTextOfAltGrAndCtrlAlt) {
    window::KeyTranslator t;
    std::vector<int> got;
    const auto add = [&got](const KeyAction& a) {
        got.insert(got.end(), a.codes.begin(), a.codes.begin() + a.count);
    };
    for (const Event& e : GetParam().events) {
        if (e.text != nullptr) {
            for (std::uint8_t c : t.text(e.text)) got.push_back(c);
        } else {
            add(t.flush());
            add(t.key_down(e.key, e.mod));
        }
    }
    add(t.flush());
    EXPECT_EQ(got, GetParam().codes);
}

const std::vector<LevelCase> kLevels = {
    {"AltGrQIsAt", {{SDLK_RALT, KMOD_RALT}, {SDLK_q, KMOD_RALT}, {0, 0, "@"}}, {'@'}},
    {"AltGrMIsMicro", {{SDLK_m, KMOD_RALT}, {0, 0, "\xC2\xB5"}}, {230}},
    {"CtrlAltQIsAt", {{SDLK_q, KMOD_LCTRL | KMOD_LALT}, {0, 0, "@"}}, {'@'}},
    {"ModeSwitchIsText", {{SDLK_7, KMOD_MODE}, {0, 0, "{"}}, {'{'}},
    {"AltGrWithShift", {{SDLK_q, KMOD_RALT | KMOD_LSHIFT}, {0, 0, "\xC3\x86"}}, {146}}, // Æ
    // The euro sign is not in code page 437: nothing, and not Alt+E either.
    {"AltGrEuroIsNothing", {{SDLK_e, KMOD_RALT}, {0, 0, "\xE2\x82\xAC"}}, {}},
    // No text: right Alt is an Alt on this keyboard.
    {"RightAltWithoutTextIsAlt", {{SDLK_q, KMOD_RALT}}, {0, 16}},
    {"RightAltThenAKey", {{SDLK_q, KMOD_RALT}, {SDLK_a, KMOD_NONE}, {0, 0, "a"}}, {0, 16, 'a'}},
    // Left Alt held: Alt, and its text (if SDL sends one) dropped.
    {"BothAltsAreAlt", {{SDLK_q, KMOD_LALT | KMOD_RALT}, {0, 0, "@"}}, {0, 16}},
    {"LeftAltIsAlt", {{SDLK_q, KMOD_LALT}, {0, 0, "q"}}, {0, 16}},
    // Keys with codes of their own keep them.
    {"AltGrUpIsAltUp", {{SDLK_UP, KMOD_RALT}}, {0, scan::kAltUp}},
    {"CtrlAltDelIsAltDel", {{SDLK_DELETE, KMOD_LCTRL | KMOD_LALT}}, {0, scan::kAltDel}},
    // In a name: a, AltGr+Q, b.
    {"InAName",
     {{SDLK_a, KMOD_NONE},
      {0, 0, "a"},
      {SDLK_q, KMOD_RALT},
      {0, 0, "@"},
      {SDLK_b, KMOD_NONE},
      {0, 0, "b"}},
     {'a', '@', 'b'}},
};

INSTANTIATE_TEST_SUITE_P(Levels, ThirdLevelTest, ::testing::ValuesIn(kLevels),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(ThirdLevel, IsOnlyForKeysThatTypeACharacter) {
    EXPECT_TRUE(window::may_be_third_level(SDLK_q, KMOD_RALT));
    EXPECT_TRUE(window::may_be_third_level(SDLK_LESS, KMOD_RALT));
    EXPECT_FALSE(window::may_be_third_level(SDLK_q, KMOD_LALT));
    EXPECT_FALSE(window::may_be_third_level(SDLK_q, KMOD_NONE));
    EXPECT_FALSE(window::may_be_third_level(SDLK_RETURN, KMOD_RALT)); // Alt+Enter: full screen
    EXPECT_FALSE(window::may_be_third_level(SDLK_F1, KMOD_RALT));
    EXPECT_FALSE(window::may_be_third_level(SDLK_RALT, KMOD_RALT));
}

} // namespace
