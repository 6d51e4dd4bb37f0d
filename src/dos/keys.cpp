// The PC's Alt and modified extended keys: each a row of the keyboard's scan-code table.
#include "dos/keys.h"

#include <array>

namespace dos {

namespace {

// Letters in the order of their scan codes A..Z.
constexpr std::array<std::uint8_t, 26> kLetterScan = {
    30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50, // A..M
    49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44, // N..Z
};

struct ModifiedRow {
    std::uint8_t plain, shift, ctrl, alt; // 0: no code for that combination
};

// The cursor and editing keys and F11/F12. Shift gives the plain key (the arrows and the
// editing keys of the enhanced keyboard); F1 to F10 follow one rule and need no rows.
constexpr ModifiedRow kModified[] = {
    {scan::kUp, scan::kUp, scan::kCtrlUp, scan::kAltUp},
    {scan::kDown, scan::kDown, scan::kCtrlDown, scan::kAltDown},
    {scan::kLeft, scan::kLeft, scan::kCtrlLeft, scan::kAltLeft},
    {scan::kRight, scan::kRight, scan::kCtrlRight, scan::kAltRight},
    {scan::kHome, scan::kHome, scan::kCtrlHome, scan::kAltHome},
    {scan::kEnd, scan::kEnd, scan::kCtrlEnd, scan::kAltEnd},
    {scan::kPgUp, scan::kPgUp, scan::kCtrlPgUp, scan::kAltPgUp},
    {scan::kPgDn, scan::kPgDn, scan::kCtrlPgDn, scan::kAltPgDn},
    {scan::kIns, scan::kIns, scan::kCtrlIns, scan::kAltIns},
    {scan::kDel, scan::kDel, scan::kCtrlDel, scan::kAltDel},
    {scan::kCenter, scan::kCenter, 143, 0},
    {scan::kF11, scan::kShiftF11, scan::kCtrlF11, scan::kAltF11},
    {scan::kF12, scan::kShiftF12, scan::kCtrlF12, scan::kAltF12},
};

} // namespace

std::uint8_t alt_scan(char c) {
    if (c >= 'a' && c <= 'z') return kLetterScan[static_cast<std::size_t>(c - 'a')];
    if (c >= 'A' && c <= 'Z') return kLetterScan[static_cast<std::size_t>(c - 'A')];
    if (c >= '1' && c <= '9') return static_cast<std::uint8_t>(scan::kAlt1 + (c - '1'));
    if (c == '0') return scan::kAlt1 + 9;
    return 0;
}

std::uint8_t modified_scan(std::uint8_t plain, Modifier modifier) {
    if (modifier == Modifier::None) return plain;
    if (plain >= scan::kF1 && plain <= scan::kF10) {
        int offset = plain - scan::kF1;
        switch (modifier) {
        case Modifier::Shift:
            return static_cast<std::uint8_t>(scan::kShiftF1 + offset);
        case Modifier::Ctrl:
            return static_cast<std::uint8_t>(scan::kCtrlF1 + offset);
        default:
            return static_cast<std::uint8_t>(scan::kAltF1 + offset);
        }
    }
    for (const ModifiedRow& row : kModified) {
        if (row.plain != plain) continue;
        switch (modifier) {
        case Modifier::Shift:
            return row.shift;
        case Modifier::Ctrl:
            return row.ctrl;
        default:
            return row.alt;
        }
    }
    return 0;
}

} // namespace dos
