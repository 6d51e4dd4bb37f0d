// Whole runs recorded on the virtual host and played back: the replay shows the same frames at
// the same times, sounds the same speaker timeline, ends with the same status and leaves the
// same table; a recording cut short or gone astray ends with a note; the viewer's keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dos/console.h"
#include "dos/keys.h"
#include "dos/virtual_host.h"
#include "game/game.h"
#include "player.h"
#include "replay/link.h"
#include "replay/player.h"
#include "replay/recorder.h"
#include "replay/recording.h"
#include "store/memory_store.h"

using namespace replay;
using testing_support::Player;

namespace {

struct Shot {
    dos::Millis at = 0; // the game's clock
    dos::Screen screen;
    bool operator==(const Shot&) const = default;
};

struct Outcome {
    std::vector<Shot> frames;
    std::vector<dos::SpeakerEvent> timeline;
    int status = -1;
    std::optional<std::string> table;
    std::string file_error;
    std::string recording;             // what the recorded run wrote
    std::string note;                  // what the replay had to say
    dos::Millis front_end = 0;         // the front's clock when the run was over
    std::vector<std::string> statuses; // what the front was told of the replay's state
};

// How a recorded run goes: the player's keys and whatever the scenario adds to the front.
struct Scenario {
    const char* what = "";
    std::function<void(dos::VirtualHost&, Player&)> script;
    std::optional<std::string> table;     // what is stored before the run
    std::string load_error;               // a table that cannot be read
    std::string replace_error;            // a table that cannot be stored
    std::string replace_note;             // what a store that went through says
    std::string lock_error;               // a lock that cannot be had
    std::optional<std::string> meanwhile; // what another game stored just before the lock
    int stall_every = 0;                  // every so many frames the front's clock stalls 120 ms
    int keys_before_close = -1;           // the front closes after so many of the player's keys
};

void first_pass(dos::VirtualHost& h, const char* snd, const char* syst) {
    h.key('k');
    h.line(snd);
    h.line(syst);
}

Outcome record(const Scenario& s) {
    Outcome out;
    dos::VirtualHost front;
    StringSink sink;
    RecordingHost rec(front, sink, "test");
    store::MemoryStore memory;
    memory.bytes = s.table;
    memory.load_error = s.load_error;
    memory.replace_error = s.replace_error;
    memory.replace_note = s.replace_note;
    memory.lock_error = s.lock_error;
    if (s.meanwhile) memory.on_lock = [&s](store::MemoryStore& m) { m.bytes = s.meanwhile; };
    RecordingStore store(memory, rec);
    dos::Console con(rec);
    game::Mudlex game(con, store);

    Player player;
    player.game = &game;
    player.con = &con;
    s.script(front, player);
    int frames = 0;
    front.on_present = [&](const dos::Screen& screen, dos::Millis) {
        out.frames.push_back({rec.now(), screen});
        if (s.stall_every > 0 && ++frames % s.stall_every == 0) front.advance(120);
    };
    int keys = 0;
    front.on_idle = [&](dos::VirtualHost& h) {
        if (s.keys_before_close >= 0 && keys++ >= s.keys_before_close) return; // closed
        h.advance(90 + (keys * 37) % 400); // the player thinks a while
        player(h);
    };
    out.status = game.main();
    rec.exit(out.status);
    out.timeline = front.timeline();
    out.table = memory.bytes;
    out.file_error = game.file_error();
    out.recording = sink.text;
    out.front_end = front.now();
    return out;
}

// Plays `text` back on a virtual front whose script holds the viewer's keys.
Outcome replay_of(const std::string& text,
                  const std::function<void(dos::VirtualHost&)>& viewer = nullptr) {
    Outcome out;
    Parsed parsed = parse(text);
    EXPECT_TRUE(parsed.recording) << parsed.error;
    if (!parsed.recording) return out;
    dos::VirtualHost front;
    if (viewer) viewer(front);
    ReplayHost host(std::move(*parsed.recording), front);
    ReplayStore store(host);
    dos::Console con(host);
    game::Mudlex game(con, store);
    front.on_present = [&](const dos::Screen& screen, dos::Millis) {
        out.frames.push_back({host.now(), screen});
    };
    out.status = game.main();
    out.note = host.finish(out.status);
    out.timeline = front.timeline();
    out.table = host.table();
    out.file_error = game.file_error();
    out.front_end = front.now();
    out.statuses = front.statuses();
    return out;
}

using Script = std::function<void(dos::VirtualHost&, Player&)>;

std::vector<Scenario> scenarios() {
    std::vector<Scenario> all;
    auto add = [&all](const char* what, Script script) -> Scenario& {
        all.emplace_back();
        all.back().what = what;
        all.back().script = std::move(script);
        return all.back();
    };
    add("sound on, two games, a new high score with a name", [](dos::VirtualHost& h, Player& p) {
        first_pass(h, "1", "2");
        p.hearts_wanted = 6;
        p.games_wanted = 2;
        p.names = {"Ann"};
    });
    add("sound off, a game lost against a stored table", [](dos::VirtualHost& h, Player& p) {
        first_pass(h, "0", "4");
        p.hearts_wanted = 1;
    }).table = "Zed\r\n900\r\nYan\r\n800\r\nXu\r\n700\r\n";
    add("Esc during play", [](dos::VirtualHost& h, Player& p) {
        first_pass(h, "1", "1");
        p.esc_in_play = true;
    });
    add("keys typed during the pauses, more than the type-ahead holds",
        [](dos::VirtualHost& h, Player& p) {
            h.key_at(300, 'k');
            h.line_at(700, "1");
            h.line_at(900, "3");
            for (int i = 0; i < 24; ++i) {
                h.key_at(1000 + 20 * i, 0);
                h.key_at(1000 + 20 * i, i % 2 ? dos::scan::kUp : dos::scan::kRight);
            }
            p.hearts_wanted = 2;
        });
    add("a front whose clock stalls now and then", [](dos::VirtualHost& h, Player& p) {
        first_pass(h, "1", "3");
        p.hearts_wanted = 3;
    }).stall_every = 7;
    add("a table that cannot be read", [](dos::VirtualHost& h, Player& p) {
        first_pass(h, "1", "2");
        p.hearts_wanted = 5;
    }).load_error = "Permission denied";
    add("a table that cannot be stored", [](dos::VirtualHost& h, Player& p) {
        first_pass(h, "1", "2");
        p.hearts_wanted = 5;
    }).replace_error = "No space left on device";
    add("a store that says something besides", [](dos::VirtualHost& h, Player& p) {
        first_pass(h, "1", "2");
        p.hearts_wanted = 5;
    }).replace_note = "kept the old table's owner";
    add("a lock that cannot be had", [](dos::VirtualHost& h, Player& p) {
        first_pass(h, "1", "2");
        p.hearts_wanted = 5;
    }).lock_error = "Resource temporarily unavailable";
    add("another game stored a table meanwhile", [](dos::VirtualHost& h, Player& p) {
        first_pass(h, "1", "2");
        p.hearts_wanted = 5;
        p.games_wanted = 2;
    }).meanwhile = "Quick\r\n5000\r\nQuicker\r\n4000\r\nQuickest\r\n3000\r\n";
    add("the window closed during play", [](dos::VirtualHost& h, Player& p) {
        first_pass(h, "1", "2");
        p.hearts_wanted = 50;
    }).keys_before_close = 40;
    return all;
}

const std::vector<Scenario> kScenarios = scenarios();

// ---- the same run ----------------------------------------------------------------------------

TEST(Replay, GivesTheRecordedRunFrameForFrame) {
    for (const Scenario& s : kScenarios) {
        SCOPED_TRACE(s.what);
        Outcome recorded = record(s);
        ASSERT_GT(recorded.frames.size(), 10u);
        Outcome replayed = replay_of(recorded.recording);
        EXPECT_EQ(replayed.note, "");
        EXPECT_EQ(replayed.status, recorded.status);
        ASSERT_EQ(replayed.frames.size(), recorded.frames.size());
        for (std::size_t i = 0; i < recorded.frames.size(); ++i) {
            ASSERT_EQ(replayed.frames[i].at, recorded.frames[i].at) << "frame " << i;
            ASSERT_TRUE(replayed.frames[i].screen == recorded.frames[i].screen) << "frame " << i;
        }
        EXPECT_EQ(replayed.timeline, recorded.timeline);
        EXPECT_EQ(replayed.table, recorded.table);
        // The same message, the store's words in it quoted: in a replay they are the file's.
        std::string said = recorded.file_error;
        for (const std::string* words :
             {&s.load_error, &s.replace_error, &s.replace_note, &s.lock_error}) {
            if (std::size_t at = said.find(*words); !words->empty() && at != std::string::npos)
                said.replace(at, words->size(), shown(*words));
        }
        EXPECT_EQ(replayed.file_error, said);
    }
}

// Each scenario reaches what it is there for, so that the comparison above covers it.
TEST(Replay, TheScenariosRecordWhatTheyAreAbout) {
    auto has = [](const std::string& text, const std::string& part) {
        return text.find(part) != std::string::npos;
    };
    Outcome high = record(kScenarios[0]);
    EXPECT_TRUE(has(high.recording, " load missing\n")) << high.recording;
    EXPECT_TRUE(has(high.recording, " replace ok\n"));
    EXPECT_TRUE(has(*high.table, "Ann\r\n"));
    EXPECT_TRUE(has(high.recording, " clock 883612800\n"));
    EXPECT_TRUE(has(record(kScenarios[1]).recording, " load loaded \"Zed\\r\\n900"));
    Outcome flood = record(kScenarios[3]);
    EXPECT_TRUE(has(flood.recording, "\n1460 key 0\n1460 key 72\n")) << flood.recording;
    EXPECT_TRUE(has(record(kScenarios[4]).recording, " late "));
    EXPECT_TRUE(has(record(kScenarios[5]).recording, " load failed \"Permission denied\"\n"));
    EXPECT_TRUE(has(record(kScenarios[6]).recording, " replace failed \"No space"));
    EXPECT_TRUE(has(record(kScenarios[7]).recording, " replace ok \"kept the old"));
    EXPECT_TRUE(has(record(kScenarios[8]).recording, " lock failed \"Resource"));
    Outcome meanwhile = record(kScenarios[9]);
    EXPECT_TRUE(has(meanwhile.recording, " lock ok\n"));
    EXPECT_TRUE(has(meanwhile.recording, " unlock\n"));
    EXPECT_TRUE(has(meanwhile.recording, " load loaded \"Quick\\r\\n5000"));
    Outcome closed = record(kScenarios[10]);
    EXPECT_TRUE(has(closed.recording, " end\n"));
    EXPECT_TRUE(has(closed.recording, " exit 0\n"));
}

// Times only grow, and every key lies within the wait that took it: a recording read back
// is accepted, its last line is the exit.
TEST(Replay, ARecordingIsWellFormed) {
    for (const Scenario& s : kScenarios) {
        SCOPED_TRACE(s.what);
        Outcome recorded = record(s);
        Parsed p = parse(recorded.recording);
        ASSERT_TRUE(p.recording) << p.error;
        EXPECT_TRUE(p.recording->complete);
        EXPECT_EQ(p.recording->events.back().value, recorded.status);
    }
}

// ---- cut short, gone astray -------------------------------------------------------------------

TEST(Replay, ARecordingCutShortEndsWithANote) {
    Outcome recorded = record(kScenarios[0]);
    const std::string& text = recorded.recording;
    std::vector<std::size_t> ends; // where each line ends
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n') ends.push_back(i + 1);
    ASSERT_GT(ends.size(), 50u);
    for (std::size_t k = 1; k + 1 < ends.size(); k += ends.size() / 23) {
        for (std::size_t cut : {ends[k], ends[k] + 3}) {
            SCOPED_TRACE("cut at byte " + std::to_string(cut));
            Outcome replayed = replay_of(text.substr(0, cut));
            EXPECT_NE(replayed.note, "");
            // What was recorded before the cut is shown as it was.
            dos::Millis cut_at = 0;
            Parsed p = parse(text.substr(0, cut));
            if (!p.recording->events.empty()) cut_at = p.recording->events.back().at;
            for (std::size_t i = 0; i < replayed.frames.size() && i < recorded.frames.size() &&
                                    recorded.frames[i].at < cut_at;
                 ++i)
                ASSERT_TRUE(replayed.frames[i] == recorded.frames[i]) << "frame " << i;
        }
    }
}

TEST(Replay, ARecordingThatGoesAnotherWayEndsWithANoteNamingTheLine) {
    Outcome recorded = record(kScenarios[0]);
    std::string text = recorded.recording;
    // Without the first load of the table the game asks for it where the recording goes on.
    std::size_t load = text.find(" load missing\n");
    ASSERT_NE(load, std::string::npos);
    std::size_t start = text.rfind('\n', load) + 1;
    std::size_t line =
        static_cast<std::size_t>(std::count(text.begin(), text.begin() + start, '\n')) + 1;
    text.erase(start, text.find('\n', load) + 1 - start);
    Outcome replayed = replay_of(text);
    EXPECT_NE(replayed.note.find("a load of the table"), std::string::npos) << replayed.note;
    EXPECT_NE(replayed.note.find("(line " + std::to_string(line) + ")"), std::string::npos)
        << replayed.note;
}

TEST(Replay, AnExitStatusOtherThanRecordedIsTold) {
    Outcome recorded = record(kScenarios[2]); // Esc in play: status 0
    std::string text = recorded.recording;
    ASSERT_EQ(text.substr(text.size() - 7), "exit 0\n");
    text.replace(text.size() - 2, 1, "1");
    Outcome replayed = replay_of(text);
    EXPECT_EQ(replayed.status, 0);
    EXPECT_NE(replayed.note.find("status 0, the recorded run with 1"), std::string::npos)
        << replayed.note;
}

// ---- what a recording says ---------------------------------------------------------------------

// Texts whoever makes a recording or a link may put in it, to drive the viewer's terminal.
struct Hostile {
    const char* what;
    std::string text;
};

std::vector<Hostile> hostile_texts() {
    std::string high;
    for (int b = 0x80; b <= 0xFF; ++b) high.push_back(static_cast<char>(b));
    return {
        {"CSI sequences", "\x1b[2J\x1b[H\x1b[31mred"},
        {"an OSC title set", "\x1b]0;owned\x07"},
        {"an OSC ended by ST", "\x1b]2;owned\x1b\\"},
        {"BEL", "\a\a\a"},
        {"CR over the line", "fine\rfake"},
        {"NUL", std::string("a\0b", 3)},
        {"bytes 0x80 to 0xFF (C1 controls among them)", high},
        {"invalid UTF-8", "\xc3\x28\xa0\xa1\xe2\x28\xa1\xf0\x28\x8c\xbc"},
        {"a very long word", std::string(100000, 'A') + "\x1b]0;owned\x07"},
    };
}

// Nothing in `message` that a terminal acts on: printable ASCII only, and of a sane length.
::testing::AssertionResult harmless(const std::string& message) {
    for (unsigned char c : message)
        if (c < 0x20 || c > 0x7E)
            return ::testing::AssertionFailure()
                   << "byte " << static_cast<int>(c) << " in " << escape(message);
    if (message.size() > 2 * kShownBytes * 4)
        return ::testing::AssertionFailure() << message.size() << " bytes";
    return ::testing::AssertionSuccess();
}

// Every message that carries a text of the recording's (or the link's) shows it quoted.
TEST(Replay, NoTextOfARecordingReachesAMessageAsItIs) {
    const std::string head = "mudlex-recording 1 1.3.0\n";
    for (const Hostile& h : hostile_texts()) {
        SCOPED_TRACE(h.what);
        const std::string quoted = shown(h.text);
        ASSERT_TRUE(harmless(quoted));

        // The refusals: a bad time, a bad event, a newer format's version; from a file and
        // from a link, which the page reads.
        const std::string refused[] = {
            head + "0 clock 1\n" + h.text + " key 1\n",
            head + "0 clock 1\n5 " + h.text + " 1\n",
            "mudlex-recording 2 " + h.text + "\n0 clock 1\n",
        };
        for (const std::string& text : refused) {
            Parsed p = parse(text);
            ASSERT_FALSE(p.recording);
            EXPECT_TRUE(harmless(p.error));
            EXPECT_NE(p.error.find(quoted), std::string::npos) << p.error;
            EXPECT_EQ(read_link(to_link_text(text)).error, p.error);
        }

        // The store's reasons and notes, as the game says them after a replay.
        for (std::string Scenario::*field : {&Scenario::load_error, &Scenario::replace_error,
                                             &Scenario::replace_note, &Scenario::lock_error}) {
            Scenario s = kScenarios[5]; // five hearts: the table is loaded, locked and stored
            s.load_error.clear();
            s.*field = h.text;
            Outcome recorded = record(s);
            ASSERT_NE(recorded.file_error.find(h.text), std::string::npos);
            Outcome replayed = replay_of(recorded.recording);
            EXPECT_EQ(replayed.note, "");
            EXPECT_TRUE(harmless(replayed.file_error));
            EXPECT_NE(replayed.file_error.find(quoted), std::string::npos) << replayed.file_error;
        }

        // A replay's note where the game leaves a recording that holds such a text.
        Outcome left = replay_of(head + "0 clock 1\n100 load failed " + escape(h.text) + "\n");
        EXPECT_NE(left.note.find("a load of the table (line 3)"), std::string::npos) << left.note;
        EXPECT_TRUE(harmless(left.note));
    }
}

// ---- the viewer's keys --------------------------------------------------------------------------

TEST(Replay, TheViewerSetsThePace) {
    Outcome recorded = record(kScenarios[0]);
    const dos::Millis length = recorded.frames.back().at;
    ASSERT_GT(length, 10000);
    struct Case {
        const char* what;
        std::function<void(dos::VirtualHost&)> viewer;
        dos::Millis low, high;         // where the front's clock ends
        std::vector<std::string> said; // the state the front was given to show, in turn
    };
    using Said = std::vector<std::string>;
    const Case cases[] = {
        {"as recorded", nullptr, length, length + 2000, {}},
        {"twice as fast", [](dos::VirtualHost& h) { h.key_at(0, '+'); }, length / 2 - 50,
         length / 2 + 1000, Said{"replay at x2"}},
        {"sixteen times at most",
         [](dos::VirtualHost& h) {
             for (int i = 0; i < 7; ++i) h.key_at(0, '+');
         },
         length / 16 - 50, length / 16 + 1000,
         Said{"replay at x2", "replay at x4", "replay at x8", "replay at x16"}},
        {"an eighth at least",
         [](dos::VirtualHost& h) {
             for (int i = 0; i < 5; ++i) h.key_at(0, '-');
         },
         length * 8 - 50, length * 8 + 1000 * 8,
         Said{"replay at x1/2", "replay at x1/4", "replay at x1/8"}},
        {"half speed from 1 s on, back at 3 s",
         [](dos::VirtualHost& h) {
             h.key_at(1000, '-');
             h.key_at(3000, '+');
         },
         length + 1000 - 50, length + 1000 + 2000, Said{"replay at x1/2", ""}},
        {"paused for 5 s",
         [](dos::VirtualHost& h) {
             h.key_at(2000, ' ');
             h.key_at(7000, ' ');
         },
         length + 5000, length + 5000 + 2000, Said{"replay paused", ""}},
        {"paused, faster meanwhile, then on",
         [](dos::VirtualHost& h) {
             h.key_at(2000, ' ');
             h.key_at(3000, '+');
             h.key_at(4000, ' ');
         },
         length / 2, length + 5000, Said{"replay paused", "replay paused, at x2", "replay at x2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Outcome replayed = replay_of(recorded.recording, c.viewer);
        EXPECT_EQ(replayed.note, "");
        EXPECT_GE(replayed.front_end, c.low);
        EXPECT_LE(replayed.front_end, c.high);
        EXPECT_EQ(replayed.statuses, c.said);
        // However fast or slow, the game sees the run as recorded.
        ASSERT_EQ(replayed.frames.size(), recorded.frames.size());
        EXPECT_TRUE(replayed.frames == recorded.frames);
        EXPECT_EQ(replayed.table, recorded.table);
        // The sound follows the pace: its stamps on the front grow, and span the front's time.
        for (std::size_t i = 1; i < replayed.timeline.size(); ++i)
            EXPECT_LE(replayed.timeline[i - 1].at, replayed.timeline[i].at);
    }
}

// A front that cannot show the screen for 3 s the first time the game takes a typed-ahead key.
class HoldingFront final : public dos::VirtualHost {
  public:
    void wait_until_seen(const dos::Screen&) override {
        if (held_) return;
        held_ = true;
        advance(3000);
    }

  private:
    bool held_ = false;
};

TEST(Replay, AFrontThatCannotShowTheScreenHoldsTheReplay) {
    Outcome recorded = record(kScenarios[3]); // keys typed ahead during the pauses
    Parsed p = parse(recorded.recording);
    ASSERT_TRUE(p.recording);
    HoldingFront front;
    ReplayHost host(std::move(*p.recording), front);
    ReplayStore store(host);
    dos::Console con(host);
    game::Mudlex game(con, store);
    std::vector<Shot> frames;
    front.on_present = [&](const dos::Screen& s, dos::Millis) {
        frames.push_back({host.now(), s});
    };
    EXPECT_EQ(game.main(), recorded.status);
    EXPECT_EQ(host.finish(recorded.status), "");
    EXPECT_TRUE(frames == recorded.frames);
    // The hold comes on top of the run's time, as a pause does.
    EXPECT_GE(front.now(), recorded.frames.back().at + 3000);
    EXPECT_LE(front.now(), recorded.frames.back().at + 3000 + 2000);
}

// A front that shows every screen, but whose drawing of it before a typed-ahead key is taken
// costs it a few milliseconds, as a loaded machine's terminal does.
class SlowDrawingFront final : public dos::VirtualHost {
  public:
    void wait_until_seen(const dos::Screen&) override {
        ++draws;
        advance(1 + draws % 7);
    }
    int draws = 0;
};

// Drawing is no hold: the replay keeps the recorded pace and sounds the recorded timeline to
// the millisecond (a --wav file of the replay is the recorded run's, sample for sample).
TEST(Replay, AFrontSlowToDrawTheScreenMovesNoSound) {
    Outcome recorded = record(kScenarios[3]); // keys typed ahead during the pauses
    Parsed p = parse(recorded.recording);
    ASSERT_TRUE(p.recording);
    SlowDrawingFront front;
    ReplayHost host(std::move(*p.recording), front);
    ReplayStore store(host);
    dos::Console con(host);
    game::Mudlex game(con, store);
    EXPECT_EQ(game.main(), recorded.status);
    EXPECT_EQ(host.finish(recorded.status), "");
    ASSERT_GT(front.draws, 5);
    EXPECT_EQ(front.timeline(), recorded.timeline);
}

TEST(Replay, EscOrClosingEndsTheReplayAtOnce) {
    Outcome recorded = record(kScenarios[0]);
    struct Case {
        const char* what;
        std::function<void(dos::VirtualHost&)> viewer;
    };
    const Case cases[] = {
        {"Esc", [](dos::VirtualHost& h) { h.key_at(3000, 27); }},
        {"closed while paused", [](dos::VirtualHost& h) { h.key_at(3000, ' '); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Outcome replayed = replay_of(recorded.recording, c.viewer);
        EXPECT_EQ(replayed.note, "");
        EXPECT_LT(replayed.front_end, 3000 + 500);
        EXPECT_LT(replayed.frames.size(), recorded.frames.size());
        // The table is never written by a replay that stopped before the end of the game.
        EXPECT_FALSE(replayed.table);
    }
}

} // namespace
