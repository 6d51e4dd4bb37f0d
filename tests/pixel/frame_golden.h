// Golden frames: a rendered frame compared pixel for pixel with a small indexed PNG kept in the
// repository, written anew instead when MUDLEX_REGENERATE_GOLDEN=1 (scripts/regenerate-golden).
#pragma once

#include <filesystem>
#include <set>
#include <string>

#include "pixel/render.h"

namespace pixel_test {

// Compares `frame` with the PNG at `path`; on a difference, says where the first differing
// pixel is and leaves the new frame in the test's temporary directory to look at.
void expect_golden_frame(const pixel::Frame& frame, const std::filesystem::path& path);

// Every PNG in `dir` is one of `names` (file names): a frame that was renamed or removed would
// otherwise leave a file that is never checked again.
void expect_only_these_frames(const std::filesystem::path& dir, const std::set<std::string>& names);

} // namespace pixel_test
