// Golden screens: whole screens of the PC model kept as readable text files under tests/golden/,
// read back into the model and compared cell for cell. MUDLEX_REGENERATE_GOLDEN=1 makes every
// check write its fixture anew instead; the new files are then reviewed in their diff.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "dos/screen.h"

namespace golden {

// A fixture file:
//
//   # comment lines: what the screen is, the seed and the quirk it shows
//   mode C40
//   cursor 31,12 lines 06-07 shown
//   text
//   <25 rows: one UTF-8 glyph per cell of the mode's width, then '|'>
//   attributes 7=07 9=09 B=0B F=0F
//   <25 rows: one key per cell, each key standing for the attribute byte (hex) listed above>
//
// A key is the hex digit of the attribute's foreground where that is free, so that a diff
// reads as colours. A screen with more attributes than keys writes "attributes hex" and two hex
// digits per cell instead. The cursor's lines are the BIOS start and end scan lines in hex
// (bit 5 of the start hides it).

// tests/golden/ in the source tree.
std::filesystem::path directory();

// True when MUDLEX_REGENERATE_GOLDEN=1: checks write their fixtures.
bool regenerating();

// The file text of `screen` under `header` (lines without their "# ", separated by '\n').
std::string format(const dos::Screen& screen, std::string_view header);

struct Fixture {
    std::string header; // the comment lines without their "# ", joined by '\n'
    dos::Screen screen;
};

// Reads a fixture's text; nothing, and `error` says where, when it is malformed.
std::optional<Fixture> parse(std::string_view text, std::string& error);

// Reads tests/golden/`name`.
std::optional<Fixture> load(const std::string& name, std::string& error);

// What differs between two screens, for a test's failure message: the mode, each cell of the
// mode's width (its glyph and attribute; code 0 and a blank show alike), the cursor's place and
// lines. Empty when nothing differs.
std::string compare(const dos::Screen& want, const dos::Screen& got);

// Compares `got` with the fixture `name` and its header. When regenerating, writes the fixture
// instead. Empty when they match (or the file was written); otherwise what is wrong.
std::string check(const std::string& name, std::string_view header, const dos::Screen& got);

} // namespace golden
