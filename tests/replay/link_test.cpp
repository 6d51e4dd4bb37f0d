// The share link's text: runs of every kind come back from their link byte for byte, the links
// made before the tokens (tests/replay/old_links, each made by that code and never made anew)
// open to the same recordings, and a hostile link is refused with the line it breaks at.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <zlib.h>

#include "replay/link.h"
#include "replay/recording.h"

using namespace replay;

namespace {

const std::string kOldLinks = MUDLEX_OLD_LINKS_DIR;

std::string file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

// A fragment's bytes: base64url without padding, as the page writes it; "" when it is not.
std::string from_base64url(std::string_view text) {
    static constexpr std::string_view kAlphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    std::uint32_t bits = 0;
    int have = 0;
    for (char c : text) {
        std::size_t v = kAlphabet.find(c);
        if (v == std::string_view::npos) return "";
        bits = bits << 6 | static_cast<std::uint32_t>(v);
        if ((have += 6) >= 8) out += static_cast<char>((bits >> (have -= 8)) & 0xff);
    }
    return out;
}

std::string inflated_raw(const std::string& packed) {
    z_stream z{};
    EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
    std::string out(kMaxRecordingBytes, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
    z.avail_in = static_cast<uInt>(packed.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    inflateEnd(&z);
    return out;
}

struct SharedRun {
    const char* name;  // tests/replay/old_links/NAME.mlx, and the link made of it, NAME.link
    const char* holds; // what the run is there for, as it stands in the recording
};

// Real runs of the game (recorded on the virtual host) and two made by hand.
const SharedRun kRuns[] = {
    {"esc-in-play", " key 27\n"},  // short: the options, Esc in play
    {"long", "\n364965 key 80\n"}, // 1,200 moves, the bumps at the end too
    {"bumps", " key 72\n"},        // 3,000 bumps against the top wall
    {"space", " key 32\n"},        // Space in play: a new field
    // A name with bytes 128 to 255.
    {"name-bytes", " key 233\n33800 key 255\n33800 key 128\n"},
    {"stored-table", " load loaded \"Zed\\r\\n900"},
    {"high-score", " replace ok\n"},
    {"load-failed", " load failed \"Permission denied\"\n"},
    {"replace-failed", " replace failed \"No space"},
    {"replace-note", " replace ok \"kept the old"},
    {"lock-failed", " lock failed \"Resource"},
    {"meanwhile", " unlock\n"},
    {"late", " late "}, // a clock that stalls: late lines
    {"type-ahead", "\n1460 key 0\n1460 key 72\n"},
    {"window-closed", " end\n"},
    {"no-exit", " key 0\n"}, // a run cut after a whole line: no exit line
    {"cut", " ke"},          // cut in the middle of a line
    // A key 0 apart from its scan code, a key 255, late lines, every store line, a clock before
    // 1970, times of 12 digits, and a note of no words written as `replace ok ""`.
    {"hand-made", "replace ok \"\"\n"},
};

TEST(ShareLink, EveryRunComesBackWholeFromItsLink) {
    for (const SharedRun& run : kRuns) {
        SCOPED_TRACE(run.name);
        const std::string recording = file(kOldLinks + "/" + run.name + ".mlx");
        ASSERT_NE(recording.find(run.holds), std::string::npos);
        const std::string link = to_link_text(recording);
        EXPECT_EQ(link.rfind("mudlex-link 1\n", 0), 0u) << link.substr(0, 80);
        if (recording.size() > 5000) {
            EXPECT_LT(link.size() * 5, recording.size()) << "a run's link is a fifth of it at most";
        }
        std::string error;
        auto back = from_link_text(link, &error);
        ASSERT_TRUE(back) << error;
        EXPECT_TRUE(*back == recording) << "the link does not give back the same bytes";
        Parsed read = read_link(link), direct = parse(recording);
        ASSERT_EQ(read.recording.has_value(), direct.recording.has_value()) << read.error;
        if (!direct.recording) continue;
        EXPECT_EQ(read.recording->events, direct.recording->events);
        EXPECT_EQ(read.recording->cut, direct.recording->cut);
        EXPECT_EQ(read.recording->program, direct.recording->program);
    }
}

// The links the page made before the tokens still open, to the very same recordings.
TEST(ShareLink, LinksMadeBeforeTheTokensOpenAsBefore) {
    for (const SharedRun& run : kRuns) {
        SCOPED_TRACE(run.name);
        const std::string recording = file(kOldLinks + "/" + run.name + ".mlx");
        std::string fragment = file(kOldLinks + "/" + run.name + ".link");
        ASSERT_FALSE(fragment.empty());
        fragment.pop_back(); // its newline
        const std::string text = inflated_raw(from_base64url(fragment));
        ASSERT_EQ(text.rfind("mudlex-recording 1 ", 0), 0u);
        std::string error;
        auto back = from_link_text(text, &error);
        ASSERT_TRUE(back) << error;
        EXPECT_TRUE(*back == recording) << "an old link gives back other bytes";
        Parsed read = read_link(text), direct = parse(recording);
        ASSERT_TRUE(read.recording) << read.error;
        EXPECT_EQ(read.recording->events, direct.recording->events);
        EXPECT_EQ(read.recording->cut, direct.recording->cut);
    }
}

// The tokens, as a link made today holds them: every kind of token, read as written.
TEST(ShareLink, TheTokensReadAsTheyAreWritten) {
    const std::string head = "mudlex-link 1\nmudlex-recording 1 1.3.0\n";
    const std::string link =
        head +
        "E00clock 5\nKpc3bK007vUlg0aRvvD0o00Zv.L80K7q00K0000K0000T301.E00end\nE7qexit 0\nC35300 ex";
    const std::string recording =
        "mudlex-recording 1 1.3.0\n0 clock 5\n812 key 107\n812 key 255\n1500 key 0\n1500 key 72\n"
        "1510 key 0\n1510 key 72\n2533 key 0\n2533 key 77\n2557 key 0\n2557 key 80\n"
        "2557 key 0\n2557 key 80\n34557 key 0\n34557 key 75\n34807 key 0\n"
        "34807 key 0\n34807 key 0\n34903 late 34902\n34903 end\n35153 exit 0\n35300 ex";
    // Written as they stand: every line of the recording, in 3 bytes a move or so.
    std::string error;
    auto back = from_link_text(link, &error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(*back, recording);
    std::string written = to_link_text(recording);
    EXPECT_EQ(from_link_text(written), recording);
    EXPECT_LT(written.size() * 2, recording.size());
}

TEST(ShareLink, AHostileLinkIsRefusedWithTheLineItBreaksAt) {
    const std::string head = "mudlex-link 1\nmudlex-recording 1 1.3.0\n";
    std::string flood = head + "Zvvvvvvv.R00"; // each "00" a move of 42 bytes
    while (flood.size() < (kMaxRecordingBytes / 20)) flood += "0000000000000000";
    std::string far = head;
    for (int i = 0; i < 40; ++i) far += "Zvvvvvvv.R00"; // 35,184,372,087,808 ms each
    struct Case {
        const char* what;
        std::string link;
        const char* says;
    };
    const Case cases[] = {
        {"a newer kind of link", "mudlex-link 2\nmudlex-recording 1 1.3.0\n",
         "line 1: a link of the kind \"2\", which this program does not read"},
        {"a kind that is bytes", "mudlex-link \x1b]0;x\x07\n",
         "line 1: a link of the kind \"\\x1b]0;x\\x07\""},
        {"a move that repeats no arrow", head + "E00clock 5\n05",
         "line 3: a move repeats the arrow before it, and none came before"},
        {"a letter that is no token", head + "R05R06!",
         "line 6: the link holds \"!\" where an event belongs"},
        {"a control byte for a token", head + "\x1b[2J",
         "line 2: the link holds \"\\x1b\" where an event"},
        {"a bad digit in a time", head + "R0w",
         "line 2: the link holds \"w\" where a digit of a time"},
        {"a byte past 255", head + "K0080", "line 2: a key is a byte, 0 to 255"},
        {"cut in a move", head + "R0", "line 2: the link ends in the middle of an event"},
        {"cut after a wait", head + "R00Z1.", "line 4: the link ends in the middle of an event"},
        {"an event with no end of line", head + "E00clock 5",
         "line 2: the link ends in the middle"},
        {"a wait with no end", head + "Z12", "line 2: the link ends in the middle"},
        {"a cut line that goes on", head + "R00C12 key 1\n13 key 2\n",
         "line 4: the link holds \"C\" where an event belongs"},
        {"a cut line after a wait", head + "R00Z1.C12 ke", "line 4: the link holds \"C\" where"},
        {"two waits in a row", head + "Z1.Z1.R00", "line 2: the link holds \"Z\" where an event"},
        {"a wait of nothing", head + "Z0.R00", "line 2: a wait of no time"},
        {"a wait past the latest time", head + "Zvvvvvvvvvvvvvvvvvvvvvvvvvv.R00",
         "line 2: the time steps add up past 999999999999999 ms"},
        {"waits that add up past the latest time", far,
         "line 58: the time steps add up past 999999999999999 ms"},
        {"a late line before the start", head + "T011v.", "line 2: 'late' takes the deadline"},
        {"a name of bytes for an event", head + "E00\x1b]0;owned\x07 1\n",
         "line 2: no event is called \"\\x1b]0;owned\\x07\""},
        {"a key after the end of input", head + "E00end\nR00",
         "line 3: a key after the input ended"},
        {"more than a recording holds", flood, "too large for a recording (over 16 MiB)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        auto text = from_link_text(c.link, &error);
        Parsed read = read_link(c.link);
        EXPECT_FALSE(read.recording);
        EXPECT_EQ(read.error.rfind(c.says, 0), 0u) << read.error;
        if (text) continue; // refused by the recording's reader, after the link's
        EXPECT_EQ(read.error, error);
        EXPECT_EQ(
            error.find_first_not_of(" !#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                    "[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~\""),
            std::string::npos)
            << "a byte of the link's own in the message";
    }
}

} // namespace
