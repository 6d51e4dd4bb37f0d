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
    struct Replaced {
        std::string error; // why nothing was replaced; empty when the new bytes are stored
        std::string note;  // what the player should know of a replace that went through
    };

    virtual ~Store() = default;

    // The first `max_bytes` bytes of what is stored, or why not.
    virtual Load load(std::size_t max_bytes) = 0;
    // Replaces what is stored with `bytes`, whole or not at all.
    virtual Replaced replace(std::string_view bytes) = 0;
    // How the place is named in a message ("mudlex.dat").
    virtual std::string name() const = 0;

    // One writer at a time. Every change to what is stored runs as lock(), load() again,
    // the change made to the table as it stands now, replace(), unlock(): so a game that
    // stored meanwhile (another program, another tab) loses nothing. lock() waits while
    // another holder has it; empty, or why it could not be had (then nothing may be
    // replaced). unlock() only after a lock() that succeeded.
    virtual std::string lock() = 0;
    virtual void unlock() = 0;
};

// Holds a store's lock for one scope.
class StoreLock {
  public:
    explicit StoreLock(Store& store) : store_(store), error_(store.lock()) {}
    ~StoreLock() {
        if (error_.empty()) store_.unlock();
    }
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;
    // Empty when the lock is held, else why not.
    const std::string& error() const { return error_; }

  private:
    Store& store_;
    std::string error_;
};

} // namespace game
