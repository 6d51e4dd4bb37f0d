// What the game asks of a hall of fame (mudlex-hall): a run entered, the top of the table, a
// recorded run to watch. Every answer is checked before it is believed, and every text from the
// server is made safe to print before anything prints it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace net {

inline constexpr std::size_t kMaxAnswerBytes = 1u << 20;     // the hall's JSON answers
inline constexpr std::size_t kMaxRecordingBytes = 16u << 20; // a run to watch, as a file's

struct HallEntry {
    std::int64_t id = 0, place = 0, score = 0, moves = 0;
    std::string name; // UTF-8, as the hall gives it; never printed as it is
    double seconds = 0;
    std::string date; // only its digits and separators kept
};

struct HallAnswer {
    std::string error; // why the hall gave nothing, one line of printable ASCII
    std::vector<HallEntry> entries;
};

// The base address of a hall ("http://127.0.0.1:8437", or a path below a host), without a
// trailing slash; empty when it is no http or https address.
std::string hall_base(std::string_view url);

// POSTs a recorded run to the hall at `base`: the entries it made, one a game that ended, or why
// it made none. `name` (UTF-8), when given, is the name the hall enters the games under; else
// each takes the name typed in the run.
HallAnswer submit_run(const std::string& base, std::string_view recording,
                      std::string_view name = {});

// The best `n` of the hall at `base`.
HallAnswer top(const std::string& base, int n);

// A recorded run from an address (a hall's /api/runs/ID): false, with why, when there is none.
bool fetch_recording(const std::string& url, std::string& text, std::string& error);

// The entries of a hall's answer (`{"entries": [...]}`); false, with why, when it is not one.
bool parse_entries(std::string_view json, std::vector<HallEntry>& out, std::string& error);

// A server's text made printable: ASCII 32..126 kept, everything else as '?', at most `max`.
std::string printable(std::string_view text, std::size_t max = 200);

} // namespace net
