// The field every end-to-end run of the game plays on, so that a check of a cell never meets a
// heart by chance: the clock's answer 9, whose first heart lies at (35, 20), 23 steps from the
// creature's start. A run that is replayed needs none: its recording holds its clock.
#pragma once

namespace e2e {

inline constexpr const char* kFixedField = "--seed 9";

} // namespace e2e
