// A store kept in memory, for the virtual host: what a run stored, and failures on demand.
#pragma once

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
    int loads = 0, replaces = 0;      // calls so far

    Load load(std::size_t max_bytes) override {
        ++loads;
        if (!load_error.empty()) return {Status::Failed, {}, load_error};
        if (!bytes) return {Status::Missing, {}, {}};
        return {Status::Loaded, bytes->substr(0, max_bytes), {}};
    }
    std::string replace(std::string_view new_bytes) override {
        ++replaces;
        if (!replace_error.empty()) return replace_error;
        bytes = std::string(new_bytes);
        return {};
    }
    std::string name() const override { return "mudlex.dat"; }
};

} // namespace store
