// Tests of the browser key map: KeyboardEvent code, key and modifiers to the PC's key codes, and
// typed text to code page 437.
#include "web/keymap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using web::KeyAction;
using web::map_key;
using web::map_text;
using web::Modifiers;

constexpr Modifiers kNone{};
constexpr Modifiers kShift{.shift = true};
constexpr Modifiers kCtrl{.ctrl = true};
constexpr Modifiers kAlt{.alt = true};
constexpr Modifiers kCtrlAlt{.ctrl = true, .alt = true};
constexpr Modifiers kShiftAlt{.shift = true, .alt = true};
// Designated initialisers must follow the order in which the members are declared, so shift stands
// before ctrl here whatever the constant's name says.
constexpr Modifiers kCtrlShift{.shift = true, .ctrl = true};
constexpr Modifiers kMeta{.meta = true};
constexpr Modifiers kAltGraph{.altgraph = true};
constexpr Modifiers kCtrlAltGraph{.ctrl = true, .alt = true, .altgraph = true}; // Windows' AltGr
// Option sets alt as well, and the extra flag is all that tells it from kAlt. Tests that pass kAlt
// with a macOS character therefore check the plain Alt path.
constexpr Modifiers kOption{.alt = true, .option = true};                       // macOS
constexpr Modifiers kShiftOption{.shift = true, .alt = true, .option = true};
constexpr Modifiers kCtrlOption{.ctrl = true, .alt = true, .option = true};

// Builds the expected action from a list of one or two codes: a leading 0 marks an extended key,
// whose second code follows. The list is not checked against the size of the array, so it must
// fit. Fields not set here keep their defaults.
KeyAction codes(std::vector<int> c) {
    KeyAction a;
    a.count = static_cast<int>(c.size());
    for (std::size_t i = 0; i < c.size(); ++i) a.codes[i] = static_cast<std::uint8_t>(c[i]);
    return a;
}
// What a key without a mapping must give: an action with all its fields at their defaults.
const KeyAction kNothing{};

// `code` names the physical key and `key` is what the layout makes of it, as in a browser's
// KeyboardEvent. Many cases below let the two disagree to show which one decides.
struct Case {
    const char* what;
    const char* code;
    const char* key;
    Modifiers mods;
    KeyAction want;
};

void check(const std::vector<Case>& cases) {
    for (const Case& c : cases) { EXPECT_EQ(map_key(c.code, c.key, c.mods), c.want) << c.what; }
}

// On the keypad `key` decides, since Num Lock changes it and not `code`: Numpad5 is the extended
// 76 as "Clear" but the character 5 as "5".
TEST(WebKeymap, CursorAndEditingKeysAreExtended) {
    check({
        {"up", "ArrowUp", "ArrowUp", kNone, codes({0, 72})},
        {"down", "ArrowDown", "ArrowDown", kNone, codes({0, 80})},
        {"left", "ArrowLeft", "ArrowLeft", kNone, codes({0, 75})},
        {"right", "ArrowRight", "ArrowRight", kNone, codes({0, 77})},
        {"home", "Home", "Home", kNone, codes({0, 71})},
        {"end", "End", "End", kNone, codes({0, 79})},
        {"page up", "PageUp", "PageUp", kNone, codes({0, 73})},
        {"page down", "PageDown", "PageDown", kNone, codes({0, 81})},
        {"insert", "Insert", "Insert", kNone, codes({0, 82})},
        {"delete", "Delete", "Delete", kNone, codes({0, 83})},
        {"keypad 8 without Num Lock", "Numpad8", "ArrowUp", kNone, codes({0, 72})},
        {"keypad 5 without Num Lock", "Numpad5", "Clear", kNone, codes({0, 76})},
        {"keypad 5 with Num Lock", "Numpad5", "5", kNone, codes({'5'})},
    });
}

// With Alt the second code is the plain one plus 80: up goes from 72 to 152, left from 75 to 155,
// delete from 83 to 163. Ctrl has no such fixed step (left 75 to 115, up 72 to 141), so it needs a
// value for each key. When modifiers are combined, Alt wins over Ctrl and Ctrl over Shift.
TEST(WebKeymap, ModifiedCursorKeysTakeThePcCodes) {
    check({
        {"shift up is up", "ArrowUp", "ArrowUp", kShift, codes({0, 72})},
        {"ctrl left", "ArrowLeft", "ArrowLeft", kCtrl, codes({0, 115})},
        {"ctrl up", "ArrowUp", "ArrowUp", kCtrl, codes({0, 141})},
        {"alt up", "ArrowUp", "ArrowUp", kAlt, codes({0, 152})},
        {"alt before ctrl", "ArrowLeft", "ArrowLeft", kCtrlAlt, codes({0, 155})},
        {"ctrl before shift", "ArrowRight", "ArrowRight", kCtrlShift, codes({0, 116})},
        {"ctrl home", "Home", "Home", kCtrl, codes({0, 119})},
        {"alt delete", "Delete", "Delete", kAlt, codes({0, 163})},
        {"alt keypad 5 has no code", "Numpad5", "Clear", kAlt, kNothing},
    });
}

// F1 to F10 run from 59 to 68, and a modifier shifts the whole run: Shift adds 25 (F1 is 84), Ctrl
// 35 (F10 is 103), Alt 45 (F5, 63, is 108). F11 and F12 lie outside that run, at 133 and 134, and
// Alt+F12 is 140, so the same steps don't hold for them.
TEST(WebKeymap, FunctionKeys) {
    check({
        {"F1", "F1", "F1", kNone, codes({0, 59})},
        {"F10", "F10", "F10", kNone, codes({0, 68})},
        {"F11", "F11", "F11", kNone, codes({0, 133})},
        {"F12", "F12", "F12", kNone, codes({0, 134})},
        {"shift F1", "F1", "F1", kShift, codes({0, 84})},
        {"ctrl F10", "F10", "F10", kCtrl, codes({0, 103})},
        {"alt F5", "F5", "F5", kAlt, codes({0, 108})},
        {"alt F12", "F12", "F12", kAlt, codes({0, 140})},
        {"F13 is no PC key", "F13", "F13", kNone, kNothing},
    });
}

TEST(WebKeymap, ControlKeys) {
    check({
        {"esc", "Escape", "Escape", kNone, codes({27})},
        {"alt esc", "Escape", "Escape", kAlt, codes({27})},
        {"enter", "Enter", "Enter", kNone, codes({13})},
        {"keypad enter", "NumpadEnter", "Enter", kNone, codes({13})},
        {"ctrl enter", "Enter", "Enter", kCtrl, codes({10})},
        {"backspace", "Backspace", "Backspace", kNone, codes({8})},
        {"ctrl backspace", "Backspace", "Backspace", kCtrl, codes({127})},
        {"tab", "Tab", "Tab", kNone, codes({9})},
        {"shift tab", "Tab", "Tab", kShift, codes({0, 15})},
        {"ctrl tab is the browser's", "Tab", "Tab", kCtrl, kNothing},
        {"alt tab is the desktop's", "Tab", "Tab", kAlt, kNothing},
        {"space", "Space", " ", kNone, codes({32})},
        {"ctrl space", "Space", " ", kCtrl, codes({32})},
        {"alt space", "Space", " ", kAlt, codes({32})},
    });
    // Alt+Enter gives no codes, yet it must differ from kNothing: the last field is true. codes()
    // can't set that field, so this case stands outside the table.
    EXPECT_EQ(map_key("Enter", "Enter", kAlt), (KeyAction{{}, 0, true})) << "alt enter";
}

// The code is the low five bits of the character: a gives 1, z gives 26 and [ (91) gives 27. The
// digit 6 counts as ^ (30) and the minus as _ (31). Ctrl+2 would be a bare 0, which is the
// extended prefix, so it takes the pair 0, 3. A Latin letter in `key` goes before the physical
// key, but a Cyrillic one falls back to it, so KeyA still gives 1.
TEST(WebKeymap, CtrlWithALetterOrSign) {
    check({
        {"ctrl a", "KeyA", "a", kCtrl, codes({1})},
        {"ctrl z", "KeyZ", "z", kCtrl, codes({26})},
        {"ctrl shift a", "KeyA", "A", kCtrlShift, codes({1})},
        {"ctrl [", "BracketLeft", "[", kCtrl, codes({27})},
        {"ctrl \\", "Backslash", "\\", kCtrl, codes({28})},
        {"ctrl ]", "BracketRight", "]", kCtrl, codes({29})},
        {"ctrl 6", "Digit6", "6", kCtrl, codes({30})},
        {"ctrl -", "Minus", "-", kCtrl, codes({31})},
        {"ctrl 2 is ctrl @", "Digit2", "2", kCtrl, codes({0, 3})},
        {"ctrl 3 has no code", "Digit3", "3", kCtrl, kNothing},
        {"ctrl ; has no code", "Semicolon", ";", kCtrl, kNothing},
        {"azerty: the layout's letter", "KeyQ", "a", kCtrl, codes({1})},
        {"cyrillic: the physical key", "KeyA", "\xD1\x84", kCtrl, codes({1})},
        {"german: ctrl [ where [ is not", "BracketLeft", "\xC3\xBC", kCtrl, codes({27})},
    });
}

// Letters give 0 and the scan code of the key, with or without Shift. The digits run from 120 for
// 1 to 129 for 0, which comes last as on the keyboard's top row. Ctrl+Alt+D with a plain "d" is
// still Alt+D, because the layout made no other character of it; compare Ctrl+Alt+Q giving "@" in
// the next test.
TEST(WebKeymap, AltWithALetterOrDigitIsTheScanCode) {
    check({
        {"alt d", "KeyD", "d", kAlt, codes({0, 32})},
        {"alt shift d", "KeyD", "D", kShiftAlt, codes({0, 32})},
        {"mac option d", "KeyD", "\xE2\x88\x82", kAlt, codes({0, 32})},
        {"cyrillic alt d", "KeyD", "\xD0\xB2", kAlt, codes({0, 32})},
        {"alt q", "KeyQ", "q", kAlt, codes({0, 16})},
        {"alt m", "KeyM", "m", kAlt, codes({0, 50})},
        {"alt 1", "Digit1", "1", kAlt, codes({0, 120})},
        {"alt 0", "Digit0", "0", kAlt, codes({0, 129})},
        {"alt shift 1", "Digit1", "!", kShiftAlt, codes({0, 120})},
        {"alt ; has no code", "Semicolon", ";", kAlt, kNothing},
        {"ctrl alt d on a US keyboard", "KeyD", "d", kCtrlAlt, codes({0, 32})},
    });
}

// The character comes from `key`, not from the key's position: Digit2 with an e acute gives 130.
// One that code page 437 lacks, such as the euro, gives nothing rather than a substitute.
TEST(WebKeymap, TypedCharactersInCodePage437) {
    check({
        {"a", "KeyA", "a", kNone, codes({'a'})},
        {"shift a", "KeyA", "A", kShift, codes({'A'})},
        {"digit", "Digit7", "7", kNone, codes({'7'})},
        {"sign", "Slash", "?", kShift, codes({'?'})},
        {"e acute", "Digit2", "\xC3\xA9", kNone, codes({130})},
        {"pound", "Digit3", "\xC2\xA3", kShift, codes({156})},
        {"euro has no code", "KeyE", "\xE2\x82\xAC", kNone, kNothing},
        {"altgr q is @", "KeyQ", "@", kAltGraph, codes({'@'})},
        {"ctrl alt as altgr", "KeyQ", "@", kCtrlAlt, codes({'@'})},
        {"altgr e is euro: nothing", "KeyE", "\xE2\x82\xAC", kAltGraph, kNothing},
    });
}

// The third level of a layout is text: AltGr on Linux and Windows (which also reports Ctrl and
// Alt), Ctrl+Alt where the browser cannot tell, Option on macOS; Alt alone elsewhere stays Alt.
TEST(WebKeymap, AltGrAndOptionCharactersAreText) {
    // Option falls back where AltGr does not: a character outside code page 437 becomes the Alt
    // code of its key, so Option+Shift+2 (the euro) gives 0, 121, while AltGr+E gives nothing.
    // Greek alpha does have a code in that page, yet with Alt alone it must stay Alt+A (0, 30);
    // testing for a code before looking at the option flag would break this.
    check({
        {"altgr m is micro", "KeyM", "\xC2\xB5", kAltGraph, codes({230})},
        {"altgr q is @ on windows", "KeyQ", "@", kCtrlAltGraph, codes({'@'})},
        {"altgr 7 is { on windows", "Digit7", "{", kCtrlAltGraph, codes({'{'})},
        {"altgr m is micro on windows", "KeyM", "\xC2\xB5", kCtrlAltGraph, codes({230})},
        {"altgr 2 is superscript two", "Digit2", "\xC2\xB2", kAltGraph, codes({253})},
        {"ctrl alt m is micro", "KeyM", "\xC2\xB5", kCtrlAlt, codes({230})},
        {"option m is micro", "KeyM", "\xC2\xB5", kOption, codes({230})},
        {"option a is a ring", "KeyA", "\xC3\xA5", kOption, codes({134})},
        {"option 7 is pilcrow", "Digit7", "\xC2\xB6", kOption, codes({20})},
        {"option shift 2 is euro: alt 2", "Digit2", "\xE2\x82\xAC", kShiftOption, codes({0, 121})},
        {"option d is partial: alt d", "KeyD", "\xE2\x88\x82", kOption, codes({0, 32})},
        {"option e is a dead key", "KeyE", "Dead", kOption, kNothing},
        {"ctrl option m is ctrl alt m", "KeyM", "\xC2\xB5", kCtrlOption, codes({230})},
        {"alt m elsewhere is alt m", "KeyM", "m", kAlt, codes({0, 50})},
        {"alt a in a greek layout is alt a", "KeyA", "\xCE\xB1", kAlt, codes({0, 30})},
        {"option with a letter of its own is alt", "KeyQ", "q", kOption, codes({0, 16})},
    });
}

// Meta drops the key even where it has a mapping without it, as the up arrow does. Names such as
// "Dead", "Process" and "Shift" are longer than one character and must not be typed out as text,
// and "ab" is refused for the same reason. "\xC3" is the first byte of a two-byte sequence whose
// second is absent.
TEST(WebKeymap, KeysThatAreNotTheGames) {
    check({
        {"meta c", "KeyC", "c", kMeta, kNothing},
        {"meta up", "ArrowUp", "ArrowUp", kMeta, kNothing},
        {"dead key", "BracketLeft", "Dead", kNone, kNothing},
        {"input method", "KeyA", "Process", kNone, kNothing},
        {"phone keyboard", "", "Unidentified", kNone, kNothing},
        {"shift alone", "ShiftLeft", "Shift", kShift, kNothing},
        {"caps lock", "CapsLock", "CapsLock", kNone, kNothing},
        {"empty", "", "", kNone, kNothing},
        {"two characters", "KeyA", "ab", kNone, kNothing},
        {"a control character", "KeyA", "\x01", kNone, kNothing},
        {"not UTF-8", "KeyA", "\xC3", kNone, kNothing},
    });
}

TEST(WebKeymap, TypedText) {
    // CR, LF and the pair CR LF each become a single 13, the code of Enter. What can't be mapped
    // is dropped by itself and the text around it is kept. Some literals are split because a hex
    // escape takes in every hex digit after it: "\xAC" followed directly by 5 would be read as one
    // escape. The overlong C0 AF must not be decoded to the slash it spells.
    const std::pair<std::string, std::vector<std::uint8_t>> cases[] = {
        {"Web", {'W', 'e', 'b'}},
        {"\xC3\xA9t\xC3\xA9", {130, 't', 130}},
        {"a\nb", {'a', 13, 'b'}},
        {"a\r\nb", {'a', 13, 'b'}},
        {"a\rb", {'a', 13, 'b'}},
        {"1\t2", {'1', 9, '2'}},
        {"\xE2\x82\xAC"
         "5",
         {'5'}},                      // the euro has no code
        {"\xF0\x9F\x98\x80!", {'!'}}, // nor an emoji
        {"\xFF"
         "a\xC3",
         {'a'}}, // bytes that are not UTF-8
        {"\xC0\xAF"
         "b",
         {'b'}}, // an overlong form
        {"\xED\xA0\x80"
         "c",
         {'c'}},               // a surrogate
        {"\xE2\x99\xA5", {3}}, // the heart is code 3
        {"", {}},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(map_text(text), want) << text;
}

} // namespace
