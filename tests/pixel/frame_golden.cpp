// Comparing rendered frames with their golden PNGs, and writing them anew on request.
#include "frame_golden.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "pixel/palette.h"
#include "pixel/png.h"
#include "png_reader.h"

namespace pixel_test {

namespace {

// Only the exact value "1" turns rewriting on; an unset variable, an empty one or "true" leaves
// the comparison in force.
bool regenerating() {
    const char* v = std::getenv("MUDLEX_REGENERATE_GOLDEN");
    return v != nullptr && std::string(v) == "1";
}

std::vector<pixel::Rgb> palette() {
    return {pixel::kPalette.begin(), pixel::kPalette.end()};
}

} // namespace

void expect_golden_frame(const pixel::Frame& frame, const std::filesystem::path& path) {
    std::string error;
    const auto stored = read_png(read_file(path.string()), error);
    // A missing or unreadable golden leaves `stored` empty and so counts as a difference. A
    // matching file returns just below, before the regeneration branch, and is therefore not
    // rewritten.
    const bool same = stored && stored->width == frame.width && stored->height == frame.height &&
                      stored->palette == palette() && stored->pixels == frame.pixels;
    if (same) return;

    const auto png = pixel::encode_png(frame.width, frame.height, frame.pixels, palette());
    ASSERT_FALSE(png.empty());
    if (regenerating()) {
        // write_file creates no directories, so the folder has to exist before it is called.
        std::filesystem::create_directories(path.parent_path());
        ASSERT_TRUE(write_file(path.string(), png)) << path;
        std::printf("regenerated %s\n", path.string().c_str());
        return;
    }
    // The stem drops the extension: c80.png becomes c80.actual.png.
    const std::string actual = ::testing::TempDir() + path.stem().string() + ".actual.png";
    write_file(actual, png);
    // Each ASSERT returns from this function when it fails, so the loop below runs only with a
    // decoded golden of the same size, and one index fits both pixel arrays.
    ASSERT_TRUE(stored.has_value())
        << path << ": " << error << "\n(MUDLEX_REGENERATE_GOLDEN=1 writes it; the frame is in "
        << actual << ")";
    ASSERT_EQ(stored->width, frame.width) << path;
    ASSERT_EQ(stored->height, frame.height) << path;
    EXPECT_EQ(stored->palette, palette()) << path;
    int differ = 0;
    std::string first;
    for (int y = 0; y < frame.height; ++y) {
        for (int x = 0; x < frame.width; ++x) {
            const auto want = stored->pixels[static_cast<std::size_t>(y * frame.width + x)];
            if (want == frame.at(x, y)) continue;
            // The count goes up on every mismatch, but only the first in row order is described.
            if (differ++ == 0) {
                first = "first at pixel " + std::to_string(x) + "," + std::to_string(y) +
                        ": colour " + std::to_string(frame.at(x, y)) + ", golden " +
                        std::to_string(want);
            }
        }
    }
    EXPECT_EQ(differ, 0) << path << ": " << differ << " pixels differ, " << first
                         << "\nthe new frame is in " << actual;
}

// Checks one direction only: an entry without a name fails, whatever its type, while a name
// without a file goes unnoticed here and fails in expect_golden_frame.
void expect_only_these_frames(const std::filesystem::path& dir,
                              const std::set<std::string>& names) {
    ASSERT_TRUE(std::filesystem::is_directory(dir)) << dir;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        EXPECT_TRUE(names.count(entry.path().filename().string()) != 0)
            << entry.path() << " belongs to no frame";
    }
}

} // namespace pixel_test
