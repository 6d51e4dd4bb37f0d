// A store kept in memory, for the virtual host: what a run stored, and failures on demand.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "game/store.h"

namespace store {

class MemoryStore final : public game::Store {
  public:
    MemoryStore() = default;
    explicit MemoryStore(std::string stored) : bytes(std::move(stored)) {}

    std::optional<std::string> bytes; // what is stored; nothing until the first replace
    std::string load_error;           // when set, load fails with it
    std::string replace_error;        // when set, replace fails with it and keeps the bytes
    std::string replace_note;         // what a replace that went through says
    std::string lock_error;           // when set, lock fails with it
    // Called when the lock is taken, before anything is loaded under it: another program's
    // store that got there first.
    std::function<void(MemoryStore&)> on_lock;
    int loads = 0, replaces = 0, locks = 0; // calls so far
    int loads_locked = 0;                   // loads while the lock was held
    int replaces_unlocked = 0;              // replaces without the lock
    bool locked = false;

    Load load(std::size_t max_bytes) override {
        ++loads;
        loads_locked += locked;
        if (!load_error.empty()) return {Status::Failed, {}, load_error};
        if (!bytes) return {Status::Missing, {}, {}};
        return {Status::Loaded, bytes->substr(0, max_bytes), {}};
    }
    Replaced replace(std::string_view new_bytes) override {
        ++replaces;
        replaces_unlocked += !locked;
        if (!replace_error.empty()) return {replace_error, {}};
        bytes = std::string(new_bytes);
        return {{}, replace_note};
    }
    std::string name() const override { return "mudlex.dat"; }
    std::string lock() override {
        ++locks;
        if (!lock_error.empty()) return lock_error;
        locked = true;
        if (on_lock) on_lock(*this);
        return {};
    }
    void unlock() override { locked = false; }
};

} // namespace store
