// Where the high-score table's bytes live: the game owns their format, a store owns the place
// (a file on disk, memory in tests, the browser's storage in the page).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace game {

class Store {
  public:
    enum class Status {
        Loaded,  // `bytes` holds the start of what is stored
        Missing, // nothing is stored yet: the game may create the table
        Failed,  // something is there that cannot be read; it must not be written over
    };
    struct Load {
        Status status = Status::Missing;
        std::string bytes; // at most the limit asked for
        std::string error; // why, when Failed
    };

    virtual ~Store() = default;

    // The first `max_bytes` bytes of what is stored, or why not.
    virtual Load load(std::size_t max_bytes) = 0;
    // Replaces what is stored with `bytes`, whole or not at all. Empty, or why not.
    virtual std::string replace(std::string_view bytes) = 0;
    // How the place is named in a message ("mudlex.dat").
    virtual std::string name() const = 0;
};

} // namespace game
