// The verifier against runs the scripted player recorded on the virtual host: the scores and
// moves the games ended with, the names typed, the same run as a share link; and recordings
// changed by hand, which are refused or scored as their keys give, never as claimed.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "hall/hall.h"
#include "hall/verify.h"
#include "run_maker.h"

using hall::verify;
using hall_test::MadeRun;
using hall_test::make_run;
using hall_test::RunSettings;

namespace {

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t nl = text.find('\n', pos);
        out.push_back(text.substr(pos, nl - pos));
        pos = nl + 1;
    }
    return out;
}

std::string text_of(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
}

// The index of the first line holding `word` as its event, from `from` on.
std::size_t find_line(const std::vector<std::string>& lines, const std::string& word,
                      std::size_t from = 1) {
    for (std::size_t i = from; i < lines.size(); ++i)
        if (lines[i].find(" " + word) != std::string::npos) return i;
    return 0;
}

const MadeRun& two_games() {
    static const MadeRun run = [] {
        RunSettings s;
        s.games = 2;
        s.hearts = 6;
        s.names = {"Ann", "Bo"};
        return make_run(s);
    }();
    return run;
}

} // namespace

TEST(Verify, EntersEachGameWithTheScoreAndMovesTheGameEndedWith) {
    struct Case {
        const char* what;
        RunSettings settings;
    };
    std::vector<Case> cases;
    cases.push_back({"two games, sound on, speed 2, both names typed", {}});
    cases.back().settings.games = 2;
    cases.back().settings.names = {"Ann", "Bo"};
    cases.push_back({"one game, sound off, speed 4, another clock", {}});
    cases.back().settings.sound = "0";
    cases.back().settings.speed = "4";
    cases.back().settings.hearts = 9;
    cases.back().settings.clock = 1'766'690'005;
    cases.back().settings.names = {"Zoe"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MadeRun run = make_run(c.settings);
        ASSERT_EQ(run.restarts, 0) << "a field asked anew: the player's moves count two fields";
        hall::Verified v = verify(run.recording);
        ASSERT_TRUE(v.ok) << v.error;
        ASSERT_EQ(v.games.size(), run.scores.size());
        for (std::size_t i = 0; i < v.games.size(); ++i) {
            EXPECT_EQ(v.games[i].index, static_cast<int>(i));
            EXPECT_EQ(v.games[i].score, run.scores[i]);
            EXPECT_GT(v.games[i].score, 0);
            EXPECT_EQ(v.games[i].moves, run.moves.at(i));
            EXPECT_EQ(v.games[i].speed, std::stoi(c.settings.speed));
            EXPECT_EQ(v.games[i].clock, c.settings.clock);
            EXPECT_EQ(v.games[i].typed_name, c.settings.names.at(i));
            EXPECT_GT(v.games[i].length_ms, 0);
        }
        EXPECT_EQ(v.program, "1.3.0");
        EXPECT_EQ(v.digest, hall::sha256_hex(run.recording));
        EXPECT_EQ(v.recording, run.recording);
    }
}

TEST(Verify, AGameThatMissesTheTableTakesNoEarlierName) {
    // The first game enters the table with a name; the second, against a table it no longer
    // beats, types none: it must not be taken for the first game's player.
    RunSettings s;
    s.games = 2;
    s.hearts = 6;
    s.names = {"Ann"};
    s.table = std::string("Zed\r\n300\r\nYan\r\n250\r\nXu\r\n200\r\n"); // 210 beats it once
    MadeRun run = make_run(s);
    ASSERT_EQ(run.names_typed, 1);
    hall::Verified v = verify(run.recording);
    ASSERT_TRUE(v.ok) << v.error;
    ASSERT_EQ(v.games.size(), 2u);
    EXPECT_EQ(v.games[0].typed_name, "Ann");
    EXPECT_EQ(v.games[1].typed_name, "");
}

TEST(Verify, AShareLinkIsTheSameRun) {
    const MadeRun& run = two_games();
    hall::Verified file = verify(run.recording);
    const std::string fragment = hall::share_fragment(run.recording);
    for (const std::string& link : {"http://127.0.0.1:8000/index.html#replay=" + fragment,
                                    "replay=" + fragment + "\n", fragment}) {
        SCOPED_TRACE(link.substr(0, 40));
        hall::Verified v = verify(link);
        ASSERT_TRUE(v.ok) << v.error;
        EXPECT_EQ(v.digest, file.digest);
        ASSERT_EQ(v.games.size(), file.games.size());
        for (std::size_t i = 0; i < v.games.size(); ++i)
            EXPECT_EQ(v.games[i].score, file.games[i].score);
    }
    // A link cut short, or not base64url.
    EXPECT_FALSE(verify("replay=" + fragment.substr(0, fragment.size() / 2)).ok);
    EXPECT_FALSE(verify("replay=not*base64").ok);
}

TEST(Verify, ARecordingChangedByHandIsRefusedOrScoredAsItsKeysGive) {
    const MadeRun& run = two_games();
    const std::vector<std::string> lines = lines_of(run.recording);
    const int claimed = run.scores.at(0);
    struct Case {
        const char* what;
        std::function<std::string()> change;
        bool refused; // otherwise: refused, or scored no higher than the run's own score
        const char* says;
    };
    const std::size_t first_key_in_play = [&] {
        // The first arrow: a 0 key line followed by a scan code.
        for (std::size_t i = 1; i + 1 < lines.size(); ++i)
            if (lines[i].ends_with(" key 0")) return i + 1;
        return std::size_t{0};
    }();
    ASSERT_NE(first_key_in_play, 0u);
    const std::size_t load = find_line(lines, "load");
    ASSERT_NE(load, 0u);
    std::vector<Case> cases = {
        {"an arrow turned into another",
         [&] {
             auto l = lines;
             std::string& k = l[first_key_in_play + 4];
             const std::string code = k.substr(k.rfind(' ') + 1);
             k = k.substr(0, k.rfind(' ') + 1) + (code == "72" ? "80" : "72");
             return text_of(l);
         },
         true, "line"},
        {"a key line taken out",
         [&] {
             auto l = lines;
             l.erase(l.begin() + static_cast<long>(first_key_in_play + 6));
             return text_of(l);
         },
         true, "line"},
        {"the clock line changed (another field)",
         [&] {
             auto l = lines;
             std::size_t c = find_line(l, "clock");
             l[c] = l[c].substr(0, l[c].rfind(' ') + 1) + "1766690001";
             return text_of(l);
         },
         true, "line"},
        {"the end cut off",
         [&] {
             auto l = lines;
             l.resize(l.size() / 2);
             return text_of(l);
         },
         true, "stops short"},
        {"the exit status changed",
         [&] {
             auto l = lines;
             l.back() = l.back().substr(0, l.back().rfind(' ') + 1) + "0";
             return text_of(l);
         },
         true, "status"},
        {"the table loaded holds far higher scores",
         [&] {
             // The game's score is what the keys give, whatever the table: the name is then
             // not asked for, and the name's keys are met where the game wants others.
             auto l = lines;
             l[load] =
                 l[load].substr(0, l[load].find(" load ")) +
                 " load loaded \"Max\\r\\n30000\\r\\nMax\\r\\n30000\\r\\nMax\\r\\n30000\\r\\n\"";
             return text_of(l);
         },
         false, "line"},
        {"a line that does not parse",
         [&] {
             auto l = lines;
             l.insert(l.begin() + 3, "12 score 30000");
             return text_of(l);
         },
         true, "line 4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string text = c.change();
        ASSERT_NE(text, run.recording);
        hall::Verified v = verify(text);
        if (c.refused) {
            EXPECT_FALSE(v.ok);
            EXPECT_NE(v.error.find(c.says), std::string::npos) << v.error;
        } else if (!v.ok) {
            EXPECT_NE(v.error.find(c.says), std::string::npos) << v.error;
        } else {
            for (const hall::Game& g : v.games) EXPECT_LE(g.score, claimed);
        }
    }
}

TEST(Verify, TheTablesLinesNeverRaiseAScore) {
    // The table loaded at a game's end is edited to scores the game cannot beat, or to scores
    // it beats at once, where the player's name entry leaves the keys as they were: whatever
    // stands there, an accepted run's scores are those the keys give.
    RunSettings s;
    s.hearts = 4;
    s.table = std::string("Zed\r\n900\r\nYan\r\n800\r\nXu\r\n700\r\n"); // the game loses to it
    MadeRun run = make_run(s);
    ASSERT_EQ(run.names_typed, 0);
    auto lines = lines_of(run.recording);
    std::size_t load = find_line(lines, "load");
    ASSERT_NE(load, 0u);
    for (const char* table : {"Zed\\r\\n990\\r\\nYan\\r\\n980\\r\\nXu\\r\\n970\\r\\n",
                              "Zed\\r\\n32767\\r\\nYan\\r\\n32767\\r\\nXu\\r\\n32767\\r\\n"}) {
        SCOPED_TRACE(table);
        auto l = lines;
        l[load] = l[load].substr(0, l[load].find(" load ")) + " load loaded \"" + table + "\"";
        hall::Verified v = verify(text_of(l));
        ASSERT_TRUE(v.ok) << v.error;
        ASSERT_EQ(v.games.size(), 1u);
        EXPECT_EQ(v.games[0].score, run.scores.at(0));
    }
}

TEST(Verify, RunsWithNoGameOrTooLargeOrNotARecording) {
    RunSettings esc;
    esc.esc_in_play = true;
    hall::Verified v = verify(make_run(esc).recording);
    ASSERT_TRUE(v.ok) << v.error;
    EXPECT_TRUE(v.games.empty()); // quit in play: no game ended

    const MadeRun& run = two_games();
    hall::Limits small;
    small.max_events = 20;
    v = verify(run.recording, small);
    EXPECT_FALSE(v.ok);
    EXPECT_NE(v.error.find("more than the 20"), std::string::npos) << v.error;

    EXPECT_FALSE(verify(std::string(hall::kMaxBodyBytes + 1, 'a')).ok);
    v = verify("GET / HTTP/1.1\r\n");
    EXPECT_FALSE(v.ok);
    EXPECT_NE(v.error.find("neither a recording"), std::string::npos) << v.error;
    v = verify("mudlex-recording 9 1.3.0\n0 exit 0\n");
    EXPECT_FALSE(v.ok);
    EXPECT_NE(v.error.find("line 1"), std::string::npos) << v.error;
}

TEST(Verify, ARunIsKeyedByItsCanonicalTextHoweverItsBytesAreWritten) {
    // A run written otherwise than the game writes it, in any way the reader takes (a quoted
    // byte as \xHH, a number with a leading zero, no newline at the end), reads as the same
    // run: it must not be a new key, which would let one run be entered twice, and it is
    // stored as the game writes it.
    RunSettings s;
    s.hearts = 4;
    s.table = std::string("Zed\r\n900\r\nYan\r\n800\r\nXu\r\n700\r\n");
    MadeRun run = make_run(s);
    hall::Verified plain = verify(run.recording);
    ASSERT_TRUE(plain.ok) << plain.error;
    EXPECT_EQ(plain.recording, run.recording);
    EXPECT_EQ(plain.digest, hall::sha256_hex(run.recording));
    struct Case {
        const char* what;
        const char* from;
        const char* to;
    };
    const Case cases[] = {
        {"a letter as \\xHH", "\"Zed", "\"\\x5aed"},
        {"a time with a leading zero", "\n1", "\n01"},
        {"a zero key written 00", " key 0\n", " key 00\n"},
        {"a time of 00", "\n0 clock", "\n00 clock"},
        {"no newline after the exit line", "\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string other = run.recording;
        const std::size_t at =
            std::string_view(c.from) == "\n" ? other.size() - 1 : other.find(c.from);
        ASSERT_NE(at, std::string::npos);
        other.replace(at, std::string_view(c.from).size(), c.to);
        ASSERT_NE(other, run.recording);
        hall::Verified v = verify(other);
        ASSERT_TRUE(v.ok) << v.error;
        EXPECT_EQ(v.digest, plain.digest);
        EXPECT_EQ(v.recording, run.recording);
    }
}
