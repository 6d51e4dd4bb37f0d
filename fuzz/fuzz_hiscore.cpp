// Fuzzing the high-score reader: any bytes read to a table, and what a store of that table
// writes reads back to the same table, as seven clean CR LF lines.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "game/hiscore.h"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    game::Table table = game::parse_table(bytes);
    for (int place = 1; place <= 3; ++place) {
        check(table.field[place].hiname.size() <= game::kNameLimit);
        check(table.field[place].hiscore.size() <= game::kScoreLimit);
    }
    // A new score goes in as the game would put it, then the table is stored and read back.
    std::int16_t score = size >= 2 ? static_cast<std::int16_t>(data[0] | (data[1] << 8)) : 0;
    game::insert_score(table, score, "Fuzz\n");
    std::string stored = game::store_bytes(table);
    std::size_t lines = 0;
    for (std::size_t i = 0; i < stored.size(); ++i) {
        if (stored[i] == '\n') {
            check(i > 0 && stored[i - 1] == '\r');
            ++lines;
        }
    }
    check(lines == 7 && stored.size() >= 2 && stored.substr(stored.size() - 2) == "\r\n");
    game::Table again = game::parse_table(stored);
    for (int place = 1; place <= 3; ++place) check(again.hiscore[place] == table.hiscore[place]);
    return 0;
}
