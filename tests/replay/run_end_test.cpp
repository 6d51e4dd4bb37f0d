// How a run ends, as the program wires it (app::RunMode and app::Wiring) on the virtual host:
// a run that a signal, a hang-up or a lost display ended records the status the program ends
// with (128 + n, 129), and its replay ends with that status and says how the recorded run ended.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app/run_mode.h"
#include "audio/sink.h"
#include "dos/console.h"
#include "dos/virtual_host.h"
#include "files.h"
#include "game/game.h"
#include "player.h"
#include "store/memory_store.h"

using testing_support::Player;
using testing_support::read_bytes;
using testing_support::TempDir;

namespace {

struct Silence final : audio::Sink {
    void speaker(const dos::SpeakerEvent&) override {}
    void finish(dos::Millis) override {}
};

// A replay through the program's wiring, on a virtual front whose script holds the viewer's
// keys: the game's own status, the status the program ends with, and what the replay says.
struct Replayed {
    int game = -1;
    int program = -1;
    std::string note;
};

Replayed replay(const std::string& file, int front_status,
                const std::function<void(dos::VirtualHost&)>& viewer = nullptr) {
    Replayed out;
    app::RunMode mode;
    mode.replay_path = file;
    EXPECT_TRUE(mode.prepare());
    dos::VirtualHost front;
    if (viewer) viewer(front);
    Silence sound;
    store::MemoryStore files;
    app::Wiring wiring(mode, front, sound, files, mode.origin(front), "test");
    dos::Console con(wiring.host());
    game::Mudlex game(con, wiring.store());
    out.game = game.main();
    out.program = wiring.run_status(out.game, front_status);
    out.note = wiring.replay_note(out.game);
    return out;
}

TEST(RunEnd, TheExitLineHoldsTheStatusTheProgramEndsWith) {
    struct Case {
        const char* what;
        int keys;         // the player's keys before the input ends; -1: it never does
        int front_status; // what the front end says once given back
        int status;       // what the program ends with, and its replay
        const char* says; // part of the replay's note ("" for none)
    };
    const Case cases[] = {
        {"SIGTERM in play", 30, 143, 143, "the recorded run was ended by signal 15 (SIGTERM)"},
        {"Ctrl-C in play", 30, 130, 130, "signal 2 (SIGINT: Ctrl-C), status 130"},
        {"SIGHUP or the terminal hung up in play", 30, 129, 129,
         "signal 1 (SIGHUP: a hang-up, its terminal or window closed, or its display lost)"},
        {"the window closed or its display lost as play begins", 0, 129, 129, "signal 1"},
        {"SIGTERM on the farewell screen", -1, 143, 143, "signal 15 (SIGTERM), status 143"},
        {"the game's own end", -1, 0, 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string file = (dir.path / "run.mlx").string();

        app::RunMode recording;
        recording.record_path = file;
        ASSERT_TRUE(recording.prepare());
        dos::VirtualHost front;
        int keys = 0;
        Replayed recorded; // the recorded run's statuses
        {
            // The input ends where the signal came, as both front ends end it.
            Silence sound;
            store::MemoryStore files;
            app::Wiring wiring(recording, front, sound, files, 0, "test");
            dos::Console con(wiring.host());
            game::Mudlex game(con, wiring.store());
            Player player;
            player.game = &game;
            player.con = &con;
            player.hearts_wanted = 2;
            front.on_idle = [&](dos::VirtualHost& h) {
                if (c.keys >= 0 && keys++ >= c.keys) return;
                h.advance(150);
                player(h);
            };
            front.key('k');
            front.line("1");
            front.line("2");
            recorded.game = game.main();
            recorded.program = wiring.run_status(recorded.game, c.front_status);
            ASSERT_TRUE(wiring.end_recording(recorded.program));
        }
        EXPECT_EQ(recorded.program, c.status);
        const std::string text = read_bytes(file);
        const std::string exit_line = " exit " + std::to_string(c.status) + "\n";
        ASSERT_GE(text.size(), exit_line.size());
        EXPECT_EQ(text.substr(text.size() - exit_line.size()), exit_line) << text;
        EXPECT_EQ(text.find(" end\n") != std::string::npos, c.keys >= 0) << text;

        Replayed replayed = replay(file, 0);
        EXPECT_EQ(replayed.game, recorded.game);
        EXPECT_EQ(replayed.program, c.status);
        if (*c.says == '\0') {
            EXPECT_EQ(replayed.note, "");
        } else {
            EXPECT_NE(replayed.note.find(c.says), std::string::npos) << replayed.note;
            EXPECT_EQ(replayed.note.find('\n'), std::string::npos) << replayed.note;
        }

        // A replay the viewer ends (Esc; a signal of their own) ends with the game's status, or
        // the viewer's signal's, and says nothing of the recorded run's end, never reached.
        auto esc = [](dos::VirtualHost& h) { h.key_at(100, 27); };
        Replayed stopped = replay(file, 0, esc);
        EXPECT_EQ(stopped.program, stopped.game);
        EXPECT_EQ(stopped.note, "");
        EXPECT_EQ(replay(file, 130, esc).program, 130);
    }
}

} // namespace
