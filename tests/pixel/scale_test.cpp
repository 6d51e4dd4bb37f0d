// The whole pixels a picture of indexed colours takes from an even scale: every frame pixel
// shown, in order, each run of them within one pixel of its exact share, and each output pixel
// given to the frame pixel that covers more of it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "pixel/scale.h"

namespace {

TEST(NearestScale, EveryRunOfFramePixelsTakesItsShareToAPixel) {
    struct Case {
        int size, frame;
        int fewest, most; // output pixels a frame pixel takes
    };
    const Case cases[] = {
        {540, 400, 1, 2}, // the VGA's rows at 4:3
        {480, 200, 2, 3}, // the CGA's
        {720, 360, 2, 2}, // a 40-column frame's columns: twice, exactly
        {400, 400, 1, 1}, {1080, 400, 2, 3}, {7, 3, 2, 3}, {401, 400, 1, 2},
    };
    for (const Case& c : cases) {
        const std::vector<int> rows = pixel::nearest(c.size, c.frame);
        ASSERT_EQ(rows.size(), static_cast<std::size_t>(c.size)) << c.size << "/" << c.frame;
        // In order, none left out: from 0 to the last, by steps of 0 or 1.
        ASSERT_EQ(rows.front(), 0);
        ASSERT_EQ(rows.back(), c.frame - 1);
        std::vector<int> taken(static_cast<std::size_t>(c.frame), 0);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (i > 0) {
                ASSERT_TRUE(rows[i] - rows[i - 1] == 0 || rows[i] - rows[i - 1] == 1) << i;
            }
            ++taken[static_cast<std::size_t>(rows[i])];
        }
        for (int n : taken) {
            EXPECT_GE(n, c.fewest) << c.size << "/" << c.frame;
            EXPECT_LE(n, c.most) << c.size << "/" << c.frame;
        }
        // Evenly: any run of up to 48 frame pixels (three of the VGA's cells) takes within one
        // output pixel of its exact share, so the doubled ones are spread, never bunched.
        for (int from = 0; from < c.frame; ++from) {
            int got = 0;
            for (int to = from; to < c.frame && to < from + 48; ++to) {
                got += taken[static_cast<std::size_t>(to)];
                const double exact = static_cast<double>(to - from + 1) * c.size / c.frame;
                ASSERT_LT(std::abs(got - exact), 1.0)
                    << c.size << "/" << c.frame << ": frame pixels " << from << " to " << to;
            }
        }
    }
}

// An output pixel an edge crosses shows the frame pixel that covers more of it, as the window's
// blend would weigh it: the one whose share is over half, the upper one on a tie.
TEST(NearestScale, AnEdgeCrossedGoesToTheLargerShare) {
    struct Case {
        int size, frame, at, shows;
    };
    const Case cases[] = {
        // 540 rows of 400: row 1 covers [0.74, 1.48) of frame rows, 0.26 of row 0: row 1.
        {540, 400, 1, 1},
        // Row 2 covers [1.48, 2.22): 0.52 of its 0.74 in row 1.
        {540, 400, 2, 1},
        // 3 of 2: pixel 1 covers [0.67, 1.33), a half of each: the upper.
        {3, 2, 1, 0},
        // 5 of 2: pixel 2 covers [0.8, 1.2), a half of each: the upper.
        {5, 2, 2, 0},
    };
    for (const Case& c : cases) {
        const std::vector<pixel::Tap> taps = pixel::taps(c.size, c.frame);
        const std::vector<int> rows = pixel::nearest(c.size, c.frame);
        ASSERT_GT(taps[static_cast<std::size_t>(c.at)].next, 0) << "an edge crosses it";
        EXPECT_EQ(rows[static_cast<std::size_t>(c.at)], c.shows) << c.size << "/" << c.frame;
    }
}

} // namespace
