// The check of a loaded table: the game's own reader, then each line as the game writes it.
#include "web/table_check.h"

#include "game/hiscore.h"

namespace web {

namespace {

bool blank(char c) {
    return c == ' ' || c == '\t';
}

// A score line as the game writes it, or as a hand may have edited it: blanks, an optional
// sign, the digits of a 16-bit value. `line` is without its newline.
bool is_score(std::string_view line) {
    while (!line.empty() && blank(line.front())) line.remove_prefix(1);
    while (!line.empty() && blank(line.back())) line.remove_suffix(1);
    bool negative = false;
    if (!line.empty() && (line.front() == '-' || line.front() == '+')) {
        negative = line.front() == '-';
        line.remove_prefix(1);
    }
    if (line.empty()) return false;
    long value = 0;
    for (char c : line) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
        if (value > 32768) return false;
    }
    return negative || value <= 32767;
}

} // namespace

std::string table_problem(std::string_view bytes) {
    const std::string_view text = bytes.substr(0, bytes.find('\x1a'));
    if (text.empty()) return "it is empty";
    const game::Table table = game::parse_table(text);
    int line = 0;
    // Each line as the reader took it: whole with its newline, the last of the text without
    // one, or split at `limit` (longer than the line can be).
    auto check = [&](std::string_view got, std::size_t limit, bool score) -> std::string {
        const std::string n = std::to_string(++line);
        if (got.empty()) return "it has no line " + n;
        if (got.back() == '\n') {
            got.remove_suffix(1);
        } else if (got.size() >= limit) {
            return "line " + n + " is longer than " +
                   (score ? std::string("a score")
                          : "a name (" + std::to_string(limit - 1) + " characters)");
        }
        if (got.find('\0') != std::string_view::npos) return "line " + n + " holds a NUL byte";
        if (score && !is_score(got)) return "line " + n + " is not a score";
        return {};
    };
    for (int place = 1; place <= 3; ++place) {
        if (auto why = check(table.field[place].hiname, game::kNameLimit, false); !why.empty())
            return why;
        if (auto why = check(table.field[place].hiscore, game::kScoreLimit, true); !why.empty())
            return why;
    }
    return {};
}

} // namespace web
