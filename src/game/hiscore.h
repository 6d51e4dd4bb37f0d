// The high-score file mudlex.dat: three places of name and score in DOS text lines, how it is
// read (line limits, split lines), how a new score enters, and the bytes stored.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "game/store.h"

namespace game {

// A line is read up to its newline or up to this many characters, whichever comes first;
// the rest of a longer line is read as the next line.
inline constexpr std::size_t kNameLimit = 14;
// Wide enough for every 16-bit score with its sign and newline ("-32768\n").
inline constexpr std::size_t kScoreLimit = 7;

struct Record {
    std::string hiname;  // a name line as read, with its newline when it had one
    std::string hiscore; // a score line as read, with its newline when it had one
};

struct Table {
    std::array<Record, 4> field;           // places 1 to 3; record 0 is not used
    std::array<std::string, 4> hiname{};   // working names of places 1 to 3, with newlines
    std::array<std::int16_t, 4> hiscore{}; // working scores of places 1 to 3
};

// The file written when none exists: Donald duck 300, Micky mouse 200, Goofy 100.
std::string default_file_bytes();

// Reads the six lines of a file's bytes as the DOS text reader does: CR LF and LF both end a
// line, a Ctrl-Z ends the file, a missing line reads as empty.
Table parse_table(std::string_view bytes);

// atol's reading of a score line: blanks, an optional sign, digits; the low 16 bits count.
std::int16_t score_value(std::string_view text);

// Enters `score` with `name` (a line ending in its newline) into the place it beats; of two
// equal scores the older keeps the higher place. Returns the place taken, or 0.
int insert_score(Table& table, std::int16_t score, std::string_view name);

// Fills the records from the working table and gives the seven lines of the file, CR LF ended.
std::string store_bytes(Table& table);

// ---- loading from a store -----------------------------------------------------------------

// How much of the stored bytes is read: far more than six lines of the widths above need, so
// the table reads as from the whole file, and little enough that a huge file costs nothing.
inline constexpr std::size_t kReadLimit = 4096;

// Reads the table at the end of a game, creating it with the defaults when nothing is stored
// yet (under the store's lock, so that a table another game stored meanwhile is never written
// over). On a failure the table holds the defaults and `error` says why. `writable` tells
// whether the stored bytes were read (or created), so that a failed read never leads to
// writing over what we could not see.
struct LoadResult {
    Table table;
    bool writable = false;
    std::string error;
};
LoadResult load_table(Store& store);

// Enters `score` with `name` into the table as it is stored now: under the store's lock the
// table is loaded again, the score inserted by the same rules (a score that no longer enters is
// not stored) and the result stored. `table` is what the high-score screen shows: the table as
// stored, or where nothing could be stored, the latest table read with the score entered.
struct StoreResult {
    Table table;
    int place = 0;     // the place taken in the stored table, 0 when none
    std::string error; // why the score was not stored
    std::string note;  // what the player should know besides (the score no longer entered...)
};
StoreResult store_score(Store& store, const Table& seen, std::int16_t score, std::string_view name);

} // namespace game
