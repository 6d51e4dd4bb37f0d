// The verifier: a run's recording replayed headless through the core, on the virtual clock at
// full speed, and the games that ended in it, with the scores the replay gives. Nothing a
// client claims is taken: a score, a move count, a name typed all come from the game itself.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace hall {

// A submission's body is at most this long (a recording of some 4,000 keys, or a share link
// of a far longer run).
inline constexpr std::size_t kMaxBodyBytes = 64 * 1024;
// A run holding more events than this is refused unplayed.
inline constexpr std::size_t kMaxEvents = 1'000'000;
// A replay taking longer than this (the machine's time) is given up.
inline constexpr double kMaxReplaySeconds = 5.0;

// One game that ended in the run (lost, with a score above 0).
struct Game {
    int index = 0;              // its place among the run's games that ended, from 0
    int score = 0;              // as the replay computed it
    int moves = 0;              // the creature's steps on the field the game ended on
    std::int64_t length_ms = 0; // the game's clock from its field's first key wait to its end
    int speed = 0;              // the speed class answered (1 to 4)
    std::int64_t clock = 0;     // the wall clock the field was seeded with (its clock line)
    std::string typed_name;     // the name typed at its end, as code page 437 bytes; may be empty
};

struct Verified {
    bool ok = false;
    std::string error;     // why not, naming the line where there is one
    std::string recording; // the run in the file format, as stored and served
    std::string digest;    // SHA-256 of `recording`, in hex: the run's key
    std::string program;   // the version of the program that recorded it
    std::vector<Game> games;
    std::int64_t events = 0; // events replayed
    std::int64_t keys = 0;   // of which keys
};

struct Limits {
    std::size_t max_events = kMaxEvents;
    double max_seconds = kMaxReplaySeconds;
};

// `body`: a recording in the file format ("mudlex-recording 1 ..."), or a share link (the
// page's address with "#replay=...", or the part after "replay=" alone).
Verified verify(std::string_view body, const Limits& limits = {});

// The hex SHA-256 of `bytes`.
std::string sha256_hex(std::string_view bytes);

} // namespace hall
