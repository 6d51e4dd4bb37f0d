// Hostile recordings, one table of fixtures: whatever file is given to replay, it is either
// refused with a message (naming the line where there is one) or played through the game to
// its end, on the virtual clock, without a crash or a hang; the table it leaves is its own.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <sys/stat.h>

#include "dos/console.h"
#include "dos/virtual_host.h"
#include "files.h"
#include "game/game.h"
#include "replay/player.h"
#include "replay/recording.h"
#include "replay/recording_file.h"

using namespace replay;
using testing_support::TempDir;
using testing_support::write_bytes;

namespace {

const std::string kHead = "mudlex-recording 1 1.3.0\n";
// The start of a run: the clock, the title's key, sound on at speed 1, then the field.
const std::string kStart = kHead + "0 clock 883612800\n500 key 107\n900 key 49\n900 key 13\n" +
                           "1200 key 49\n1200 key 13\n";

std::string keys_from(dos::Millis at, int count, int code) {
    std::string out;
    for (int i = 0; i < count; ++i)
        out += std::to_string(at + i) + " key " + std::to_string(code) + "\n";
    return out;
}

enum class Then { Refused, Played };

struct Fixture {
    const char* what;
    std::function<void(const std::filesystem::path&)> make;
    Then then;
    const char* says; // part of the message, or of the replay's note ("" for none)
};

void text(const std::filesystem::path& p, const std::string& t) {
    write_bytes(p, t);
}

std::vector<Fixture> fixtures() {
    auto bytes = [](std::string t) { return [t](const auto& p) { text(p, t); }; };
    // The first game ends at once with Esc: bump, farewell, status 0.
    const std::string esc = kStart + "4000 key 27\n";
    return {
        {"a whole short run", bytes(esc + "4200 exit 0\n"), Then::Played, ""},
        {"larger than any run",
         [](const auto& p) {
             std::string t = kHead;
             t.reserve(kMaxRecordingBytes + 64);
             while (t.size() <= kMaxRecordingBytes) t += "5 key 1\n";
             text(p, t);
         },
         Then::Refused, "too large"},
        {"a table of 10 MB",
         [](const auto& p) {
             std::string t = kStart + "4000 key 0\n4000 key 72\n4010 key 0\n4010 key 80\n" +
                             "5000 load loaded \"";
             t.append(10u << 20, 'A');
             text(p, t + "\"\n5100 key 120\n6000 key 27\n9000 exit 1\n");
         },
         Then::Played, ""},
        {"cut in the middle of the table",
         bytes(kStart + "4000 key 0\n4000 key 72\n4010 key 0\n" +
               "4010 key 80\n5000 load loaded \"Donald du"),
         Then::Played, "line 12 is cut short"},
        {"cut after a key", bytes(kStart + "4000 key 0\n"), Then::Played, "ends before the game"},
        {"only the header", bytes(kHead), Then::Played, "ends before the game"},
        {"a newer format", bytes("mudlex-recording 2 2.0.0\n0 clock 1\n"), Then::Refused,
         "line 1: made by mudlex \"2.0.0\" in format 2"},
        {"a format of letters", bytes("mudlex-recording one 1.0\n"), Then::Refused, "line 1:"},
        {"a format of many digits", bytes("mudlex-recording 99999999999999999999 1.0\n"),
         Then::Refused, "line 1:"},
        {"times out of order", bytes(kStart + "1100 key 27\n"), Then::Refused,
         "line 8: its time 1100 ms is before"},
        {"a time past any clock", bytes(kHead + "99999999999999999999 key 1\n"), Then::Refused,
         "line 2: a line starts with its time"},
        {"keys after the end of input", bytes(kStart + "3000 end\n3001 key 27\n"), Then::Refused,
         "line 9: a key after the input ended"},
        {"keys after the exit", bytes(esc + "4200 exit 0\n4300 key 27\n"), Then::Refused,
         "line 10: nothing may follow the exit line"},
        {"keys the game never takes", bytes(esc + keys_from(900000, 500, 32) + "990000 exit 0\n"),
         Then::Played, "the game ended before the recording did: line 9 "},
        {"keys that come every millisecond",
         bytes(kStart + keys_from(3000, 3000, 'z') + "7000 key 27\n8000 exit 0\n"), Then::Played,
         ""},
        {"a key an age away", bytes(kStart + "900000000000000 key 27\n900000000000001 exit 0\n"),
         Then::Played, ""},
        {"a late pause that belongs to no pause", bytes(kStart + "3000 late 2999\n"), Then::Played,
         "the game asked for a key where the recording has a late pause (line 8)"},
        {"a load where a key should be", bytes(kStart + "3000 load missing\n"), Then::Played,
         "where the recording has a load of the table (line 8)"},
        {"the end of input in the options",
         bytes(kHead + "0 clock 1\n400 key 107\n500 end\n" + "600 exit 0\n"), Then::Played, ""},
        {"NUL bytes and junk", bytes(kHead + std::string("0 key \0\x01\xff", 9) + "\n"),
         Then::Refused, "line 2:"},
        {"a line of a megabyte", bytes(kHead + std::string(1u << 20, '7') + "\n"), Then::Refused,
         "line 2:"},
        {"empty", bytes(""), Then::Refused, "line 1:"},
        {"a directory", [](const auto& p) { std::filesystem::create_directory(p); }, Then::Refused,
         "not a regular file"},
        {"a FIFO nobody writes", [](const auto& p) { ::mkfifo(p.c_str(), 0600); }, Then::Refused,
         "not a regular file"},
    };
}

TEST(HostileRecordings, EachIsRefusedWithAMessageOrPlayedToItsEnd) {
    for (const Fixture& f : fixtures()) {
        SCOPED_TRACE(f.what);
        TempDir dir;
        auto path = dir.path / "hostile.mlx";
        f.make(path);
        std::string content, error;
        std::optional<Recording> rec;
        if (read_recording(path.string(), content, error)) {
            Parsed parsed = parse(content);
            error = parsed.error;
            rec = std::move(parsed.recording);
        }
        if (f.then == Then::Refused) {
            EXPECT_FALSE(rec);
            EXPECT_NE(error.find(f.says), std::string::npos) << error;
            continue;
        }
        ASSERT_TRUE(rec) << error;
        dos::VirtualHost front;
        ReplayHost host(std::move(*rec), front);
        ReplayStore store(host);
        dos::Console con(host);
        game::Mudlex game(con, store);
        int status = game.main();
        std::string note = host.finish(status);
        if (*f.says == '\0') {
            EXPECT_EQ(note, "");
        } else {
            EXPECT_NE(note.find(f.says), std::string::npos) << note;
        }
        EXPECT_GE(status, 0);
    }
}

} // namespace
