// Parameterised capabilities formatted once: the same bytes as tiparm() for every value a
// terminal of up to 300 rows and columns asks for, whether the pattern found holds or the
// capability is too unusual for one and is expanded each time.
#include <gtest/gtest.h>

#include <string>

#include "term/terminfo.h"

namespace {

struct Case {
    const char* name;
    const char* cap;
    bool patterned; // a pattern of literals and decimal numbers reproduces it
};

TEST(Formatted, GivesTiparmsBytesForEveryValue) {
    const Case cases[] = {
        {"xterm cup", "\x1b[%i%p1%d;%p2%dH", true},
        {"column first", "\x1b[%i%p2%d;%p1%dH", true},
        {"count", "\x1b[%p1%dB", true},
        {"no parameter", "\x1b[H", true},
        {"plus one by hand", "\x1b[%p1%{1}%+%dG", true},
        {"width three", "\x1b[%p1%03d;%p2%03dH", false},
        {"characters", "\x1b=%p1%' '%+%c%p2%' '%+%c", false},
        {"condition", "\x1b[%?%p1%{100}%<%t%p1%d%e99%;X", false},
    };
    for (const Case& c : cases) {
        terminfo::Formatted cap(c.cap);
        EXPECT_EQ(cap.patterned(), c.patterned) << c.name;
        for (int p1 = 0; p1 < 300; p1 += 7)
            for (int p2 = 0; p2 < 300; p2 += 13)
                ASSERT_EQ(cap(p1, p2), terminfo::expand(c.cap, p1, p2))
                    << c.name << " at " << p1 << ", " << p2;
    }
    EXPECT_TRUE(terminfo::Formatted().empty());
    EXPECT_EQ(terminfo::Formatted("")(3, 4), "");
}

} // namespace
