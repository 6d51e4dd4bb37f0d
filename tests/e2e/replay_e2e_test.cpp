// A whole run of the real program recorded in one pseudo-terminal and replayed in another: the
// same screens, the same sound (the --wav files), the same exit status, and the replay's own
// table in place of the mudlex.dat it finds, which it neither reads nor writes. A run killed
// while it records leaves a recording that replays to where it stops; a bad one is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "files.h"
#include "tmux_pane.h"

namespace {

using e2e::PaneShot;
using e2e::spaced;
using e2e::TmuxPane;
using testing_support::read_bytes;
using testing_support::write_bytes;
using namespace std::chrono_literals;

const std::string kBinary = MUDLEX_BINARY;
// Both panes of a comparison get the same size, so the texts of their screens can be compared
// whole; the height is also the last row that rows_from looks at.
constexpr int kWidth = 100, kHeight = 30;

// Takes what follows a 44-byte header as 16-bit samples: a file of 48044 bytes gives 24000. A
// missing, short or foreign file gives an empty vector, which the size checks of the caller then
// turn into a failure.
std::vector<std::int16_t> samples_of(const std::filesystem::path& wav) {
    std::string bytes = read_bytes(wav);
    std::vector<std::int16_t> samples;
    if (bytes.size() <= 44 || bytes.compare(0, 4, "RIFF") != 0) return samples;
    samples.resize((bytes.size() - 44) / 2);
    // Copied rather than cast, as the bytes of a string need not be aligned for 16-bit reads.
    std::memcpy(samples.data(), bytes.data() + 44, samples.size() * 2);
    return samples;
}

// The rows of a shot from the one holding `first` on, `count` of them.
std::vector<std::string> rows_from(const PaneShot& s, const std::string& first, int count) {
    std::vector<std::string> rows;
    for (int r = 0; r < kHeight; ++r) {
        // The text is looked for only until the first row is taken; after that the rows follow
        // whatever they hold, up to `count`.
        if (rows.empty() && s.row_text(r).find(first) == std::string::npos) continue;
        if (static_cast<int>(rows.size()) < count) rows.push_back(s.row_text(r));
    }
    return rows;
}

// Waits for the line the shell writes once the program has ended. A timeout gives -1, which no
// exit status read from the shell can equal.
int status_of(const TmuxPane& pane) {
    auto status = pane.wait_for_file("status", 30s);
    return status ? std::stoi(*status) : -1;
}

struct Seen {
    PaneShot scores;              // the high-score screen, complete
    std::vector<std::string> bye; // the farewell left on the terminal
    int status = -1;
};

Seen seen_until_the_end(TmuxPane& pane, bool play) {
    Seen seen;
    if (play) {
        EXPECT_TRUE(pane.wait_for_text("Press any key to continue")) << pane.shot().all_text();
        pane.type("x");
        EXPECT_TRUE(pane.wait_for_text(spaced("OPTIONS")));
        pane.type("1");
        pane.keys({"Enter"});
        pane.type("1");
        pane.keys({"Enter"});
        EXPECT_TRUE(pane.wait_for_text(spaced("Space bar:")));
        pane.type("z"); // a bump
        for (const char* k : {"Right", "Right", "Up", "Up", "Left", "Left", "Down", "Right"})
            pane.keys({k});
        pane.keys({"Down"}); // back onto the trail, if nothing ended the game before
        pane.type("x");      // "You lost the game" waits for a key
    }
    auto scores = pane.wait_for_text(spaced("Hit Space for New game"), 30s);
    EXPECT_TRUE(scores) << pane.shot().all_text();
    if (scores) seen.scores = *scores;
    if (play) {
        // The player looks a while at the high-score screen: its replay holds it as long, and
        // a replay's look at the pane must fall within that. The look lasts a second, and
        // longer on a machine on which a look at the pane is slow: fifty of this pane's looks.
        const auto look_began = std::chrono::steady_clock::now();
        (void)pane.shot();
        const auto one_look = std::chrono::steady_clock::now() - look_began;
        std::this_thread::sleep_for(
            std::max<std::chrono::steady_clock::duration>(1s, 50 * one_look));
        pane.keys({"Escape"});
    }
    seen.status = status_of(pane);
    auto bye = pane.wait_for_text("Expect an higher version", 10s);
    EXPECT_TRUE(bye) << pane.shot().all_text();
    if (bye) seen.bye = rows_from(*bye, "Expect an higher version", 8);
    return seen;
}

TEST(ReplayEndToEnd, ARunReplayedInTheTerminalIsTheRecordedRun) {
    TmuxPane recording(kWidth, kHeight), replaying(kWidth, kHeight);
    ASSERT_TRUE(recording.ready() && replaying.ready());

    recording.type_line(e2e::quote(kBinary) + " " + e2e::kFixedField +
                        " --record run.mlx --wav rec.wav; echo $? > status");
    Seen recorded = seen_until_the_end(recording, true);
    ASSERT_EQ(recorded.status, 1);
    ASSERT_TRUE(std::filesystem::exists(recording.dir() / "run.mlx"));
    EXPECT_FALSE(std::filesystem::exists(recording.dir() / "run.mlx.part"));
    std::string text = read_bytes(recording.dir() / "run.mlx");
    EXPECT_EQ(text.rfind("mudlex-recording 1 " MUDLEX_VERSION "\n", 0), 0u) << text;
    EXPECT_NE(text.find(" load missing\n"), std::string::npos) << text;
    EXPECT_EQ(text.substr(text.size() - 7), "exit 1\n") << text;
    // The fixed field's second stands as the clock's answer: the replay needs no option.
    EXPECT_NE(text.find("\n0 clock 9\n"), std::string::npos) << text;

    // Another table stands where the replay runs: it must be neither shown nor touched.
    std::filesystem::copy_file(recording.dir() / "run.mlx", replaying.dir() / "run.mlx");
    const std::string other = "Zed\r\n900\r\nYan\r\n800\r\nXu\r\n700\r\n";
    write_bytes(replaying.dir() / "mudlex.dat", other);
    ::chmod((replaying.dir() / "mudlex.dat").c_str(), 0444);
    struct stat before {};
    ::stat((replaying.dir() / "mudlex.dat").c_str(), &before);

    // A device that opens (SDL's dummy), so that standard error has nothing to say of sound.
    replaying.type_line("SDL_AUDIODRIVER=dummy " + e2e::quote(kBinary) +
                        " --replay run.mlx --wav rep.wav 2> err; echo $? > status");
    Seen replayed = seen_until_the_end(replaying, false);
    EXPECT_EQ(replayed.status, recorded.status);
    EXPECT_EQ(replayed.scores.all_text(), recorded.scores.all_text());
    EXPECT_FALSE(replayed.scores.contains("Zed"));
    EXPECT_EQ(replayed.bye, recorded.bye);
    EXPECT_EQ(read_bytes(replaying.dir() / "err"), "");
    EXPECT_EQ(read_bytes(replaying.dir() / "mudlex.dat"), other);
    struct stat after {};
    ::stat((replaying.dir() / "mudlex.dat").c_str(), &after);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);

    // The same sound at the same samples; only the silence after the last tone may differ.
    auto a = samples_of(recording.dir() / "rec.wav");
    auto b = samples_of(replaying.dir() / "rep.wav");
    ASSERT_GT(a.size(), 48000u);
    ASSERT_GT(b.size(), 48000u);
    ASSERT_TRUE(std::any_of(a.begin(), a.end(), [](std::int16_t v) { return v != 0; }));
    std::size_t common = std::min(a.size(), b.size());
    std::size_t first_difference = common;
    for (std::size_t i = 0; i < common; ++i)
        if (a[i] != b[i]) {
            first_difference = i;
            break;
        }
    EXPECT_EQ(first_difference, common) << "the sound parts at " << first_difference / 48 << " ms";
    for (const auto* longer : {&a, &b})
        for (std::size_t i = common; i < longer->size(); ++i)
            ASSERT_EQ((*longer)[i], 0) << "sound after the end at " << i / 48 << " ms";
}

TEST(ReplayEndToEnd, AKilledRecordingReplaysToWhereItStops) {
    TmuxPane pane(kWidth, kHeight);
    ASSERT_TRUE(pane.ready());
    pane.type_line(e2e::quote(kBinary) + " " + e2e::kFixedField +
                   " --record run.mlx; echo $? > status");
    ASSERT_TRUE(pane.wait_for_text("Press any key to continue")) << pane.shot().all_text();
    pane.type("x");
    ASSERT_TRUE(pane.wait_for_text(spaced("OPTIONS")));
    pane.type("0");
    pane.keys({"Enter"});
    auto pid = pane.child_pid("mudlex");
    ASSERT_TRUE(pid);
    ::kill(*pid, SIGKILL);
    ASSERT_TRUE(pane.wait_for_file("status"));
    pane.type_line("reset");
    EXPECT_FALSE(std::filesystem::exists(pane.dir() / "run.mlx"));
    std::string part = read_bytes(pane.dir() / "run.mlx.part");
    EXPECT_NE(part.find(" key 48\n"), std::string::npos) << part; // the "0" typed
    EXPECT_EQ(part.back(), '\n');

    std::filesystem::remove(pane.dir() / "status");
    pane.type_line(e2e::quote(kBinary) + " --replay run.mlx.part 2> err; echo $? > status");
    auto status = pane.wait_for_file("status", 30s);
    ASSERT_TRUE(status) << pane.shot().all_text();
    std::string err = read_bytes(pane.dir() / "err");
    EXPECT_NE(err.find("run.mlx.part: the recording ends before the game did"), std::string::npos)
        << err;
    // A second recording under the same name finds the part in its way, and says so.
    e2e::RunResult r = e2e::run_command(e2e::quote(kBinary) + " --record run.mlx", pane.dir());
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("run.mlx.part is in the way"), std::string::npos) << r.err;
}

// A run that a signal or a hang-up ended records the status the program ends with, and its
// replay ends with that status and says, on one line, how the recorded run ended. `end` ends
// the recorded run in play, given its pane and the program's pid.
void ended_by_signal(const std::function<void(TmuxPane&, int)>& end, int status,
                     const std::string& says) {
    TmuxPane recording(kWidth, kHeight), replaying(kWidth, kHeight);
    ASSERT_TRUE(recording.ready() && replaying.ready());
    // exec: with the terminal closed no shell is left to write the status; the program is the
    // terminal's own process then, as a game started from a desktop's terminal is.
    recording.type_line("exec " + e2e::quote(kBinary) + " " + e2e::kFixedField +
                        " --record run.mlx");
    ASSERT_TRUE(recording.wait_for_text("Press any key to continue"))
        << recording.shot().all_text();
    recording.type("x");
    ASSERT_TRUE(recording.wait_for_text(spaced("OPTIONS")));
    recording.type("0");
    recording.keys({"Enter"});
    recording.type("1");
    recording.keys({"Enter"});
    ASSERT_TRUE(recording.wait_for_text(spaced("Space bar:"))) << recording.shot().all_text();
    recording.keys({"Right"});
    const int pid = std::atoi(recording.tmux("display-message -p -t e2e '#{pane_pid}'").c_str());
    ASSERT_GT(pid, 0);
    end(recording, pid);
    // The program is gone once its pid no longer names it.
    for (auto until = std::chrono::steady_clock::now() + 10s;
         ::kill(pid, 0) == 0 && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(10ms);
    const std::filesystem::path file = recording.dir() / "run.mlx";
    ASSERT_TRUE(std::filesystem::exists(file));
    const std::string text = read_bytes(file);
    const std::string exit_line = " exit " + std::to_string(status) + "\n";
    ASSERT_GT(text.size(), exit_line.size());
    EXPECT_EQ(text.substr(text.size() - exit_line.size()), exit_line) << text;
    EXPECT_NE(text.find(" end\n"), std::string::npos) << text;

    std::filesystem::copy_file(file, replaying.dir() / "run.mlx");
    replaying.type_line(e2e::quote(kBinary) + " --replay run.mlx 2> err; echo $? > status");
    EXPECT_EQ(status_of(replaying), status);
    EXPECT_EQ(read_bytes(replaying.dir() / "err"), "mudlex: run.mlx: " + says + "\n");
}

TEST(ReplayEndToEnd, ARunEndedBySigtermRecordsItsStatusAndItsReplayEndsWithIt) {
    ended_by_signal([](TmuxPane&, int pid) { ::kill(pid, SIGTERM); }, 143,
                    "the recorded run was ended by signal 15 (SIGTERM), status 143");
}

TEST(ReplayEndToEnd, ARunEndedByCtrlCRecordsItsStatusAndItsReplayEndsWithIt) {
    ended_by_signal([](TmuxPane& pane, int) { pane.keys({"C-c"}); }, 130,
                    "the recorded run was ended by signal 2 (SIGINT: Ctrl-C), status 130");
}

TEST(ReplayEndToEnd, ARunEndedByItsTerminalClosingRecordsItsStatusAndItsReplayEndsWithIt) {
    ended_by_signal([](TmuxPane& pane, int) { pane.tmux("kill-server"); }, 129,
                    "the recorded run was ended by signal 1 (SIGHUP: a hang-up, its terminal or "
                    "window closed, or its display lost), status 129");
}

// Whoever sends a recording chooses no byte that reaches the terminal of whoever replays it:
// the refusals and the game's messages after a replay show its texts quoted.
TEST(ReplayEndToEnd, AHostileRecordingSendsNoByteOfItsOwnToTheTerminal) {
    const std::string title = "\x1b]0;owned\x07\x1b[2J\x9b"
                              "31m\r\xc3\x28";
    const std::string quoted = "\"\\x1b]0;owned\\x07\\x1b[2J\\x9b31m\\r\\xc3(\"";
    auto harmless = [](const std::string& err) {
        return std::all_of(err.begin(), err.end(), [](char c) {
            return c == '\n' || (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F &&
                                 static_cast<unsigned char>(c) < 0x80);
        });
    };
    testing_support::TempDir dir;
    const std::string head = "mudlex-recording 1 1.0.0\n";
    const std::string refused[] = {
        head + "0 clock 5\n7 " + title + " 1\n",
        head + "0 clock 5\n" + title + " key 1\n",
        "mudlex-recording 2 " + title + "\n",
    };
    for (const std::string& text : refused) {
        write_bytes(dir.path / "bad.mlx", text);
        e2e::RunResult r = e2e::run_command(e2e::quote(kBinary) + " --replay bad.mlx", dir.path);
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(harmless(r.err)) << r.err;
        EXPECT_NE(r.err.find(quoted), std::string::npos) << r.err;
    }

    // A game lost at once (right, and back onto the trail) against a table that could not be
    // read: the reason, after the replay, on stderr.
    TmuxPane pane(kWidth, kHeight);
    ASSERT_TRUE(pane.ready());
    write_bytes(pane.dir() / "run.mlx",
                head + "0 clock 883612800\n500 key 107\n900 key 48\n900 key 13\n" +
                    "1200 key 49\n1200 key 13\n2000 key 0\n2000 key 77\n2100 key 0\n" +
                    "2100 key 75\n2200 load failed " + quoted + "\n3000 key 120\n4000 key 27\n" +
                    "4100 exit 1\n");
    pane.type_line(e2e::quote(kBinary) + " --replay run.mlx 2> err; echo $? > status");
    EXPECT_EQ(status_of(pane), 1);
    const std::string err = read_bytes(pane.dir() / "err");
    EXPECT_EQ(err, "mudlex: could not read mudlex.dat: " + quoted + "\n");
    EXPECT_TRUE(harmless(err)) << err;
}

TEST(ReplayEndToEnd, ABadRecordingIsRefusedBeforeAnythingStarts) {
    testing_support::TempDir dir;
    struct Case {
        const char* what;
        std::string text;
        const char* says;
    };
    const Case cases[] = {
        {"a newer format", "mudlex-recording 9 9.9.9\n",
         "line 1: made by mudlex \"9.9.9\" in format 9"},
        {"a line that does not parse", "mudlex-recording 1 1.0.0\n0 clock 5\n7 kez 1\n",
         "line 3: no event is called \"kez\""},
        {"not a recording", "GIF89a", "line 1: not a mudlex recording"},
    };
    for (const Case& c : cases) {
        write_bytes(dir.path / "bad.mlx", c.text);
        e2e::RunResult r = e2e::run_command(e2e::quote(kBinary) + " --replay bad.mlx", dir.path);
        EXPECT_EQ(r.status, 2) << c.what;
        EXPECT_EQ(r.err.rfind("mudlex: bad.mlx: ", 0), 0u) << c.what << ": " << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.what << ": " << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    e2e::RunResult missing = e2e::run_command(e2e::quote(kBinary) + " --replay none.mlx", dir.path);
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("cannot read none.mlx"), std::string::npos) << missing.err;
    e2e::RunResult both =
        e2e::run_command(e2e::quote(kBinary) + " --record a.mlx --replay b.mlx", dir.path);
    EXPECT_EQ(both.status, 2);
    EXPECT_FALSE(std::filesystem::exists(dir.path / "a.mlx.part"));
}

} // namespace

namespace {

// A finished run in small: "0" and "1", each followed by Enter (13), then Escape (27) and the exit
// event with status 0, which the export below must return.
const std::string kShortRun = "mudlex-recording 1 1.3.0\n0 clock 883612800\n500 key 107\n"
                              "900 key 48\n900 key 13\n1200 key 49\n1200 key 13\n"
                              "4000 key 27\n4100 exit 0\n";

TEST(ReplayEndToEnd, AnExportDrawsTheBarOnlyOnATerminal) {
    testing_support::TempDir dir;
    write_bytes(dir.path / "run.mlx", kShortRun);
    e2e::RunResult quiet = e2e::run_command(
        e2e::quote(kBinary) + " --replay run.mlx --export run.gif < /dev/null", dir.path);
    EXPECT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_EQ(quiet.err, "");
    EXPECT_EQ(read_bytes(dir.path / "run.gif").substr(0, 6), "GIF89a");
    // 4:3 unless square pixels are asked for: the logical screen's width and height, 16 bits
    // each, low byte first.
    EXPECT_EQ(read_bytes(dir.path / "run.gif").substr(6, 4), std::string("\xd0\x02\x1c\x02", 4));
    e2e::RunResult square = e2e::run_command(
        e2e::quote(kBinary) + " --replay run.mlx --export sq.gif --aspect square < /dev/null",
        dir.path);
    EXPECT_EQ(square.status, 0) << square.err;
    EXPECT_EQ(read_bytes(dir.path / "sq.gif").substr(6, 4), std::string("\xd0\x02\x90\x01", 4));
    e2e::RunResult alone = e2e::run_command(e2e::quote(kBinary) + " --export x.gif", dir.path);
    EXPECT_EQ(alone.status, 2);
    EXPECT_NE(alone.err.find("goes with --replay"), std::string::npos) << alone.err;

    TmuxPane pane(kWidth, kHeight);
    ASSERT_TRUE(pane.ready());
    write_bytes(pane.dir() / "run.mlx", kShortRun);
    pane.type_line(e2e::quote(kBinary) +
                   " --replay run.mlx --export run.gif --look cga; echo $? > status");
    EXPECT_EQ(status_of(pane), 0);
    auto bar =
        pane.wait_for_text("mudlex: exporting run.gif [##############################] 100%");
    EXPECT_TRUE(bar) << pane.shot().all_text();
    EXPECT_EQ(read_bytes(pane.dir() / "run.gif").substr(0, 6), "GIF89a");
}

// An export ended by a signal ends with that signal and leaves nothing of its file, so the next
// export to the same name goes through. The export is signalled once it has its output open (a
// file without a name in the folder, seen among its descriptors), part way through a long run:
// a new field two thousand times over, each one shaded anew.
TEST(ReplayEndToEnd, AnExportEndedByASignalLeavesNothing) {
    std::string run = "mudlex-recording 1 1.3.0\n0 clock 883612800\n10000 key 107\n"
                      "20000 key 49\n20000 key 13\n20300 key 50\n20300 key 13\n";
    std::int64_t at = 25000;
    for (int i = 0; i < 2000; ++i, at += 1000) run += std::to_string(at) + " key 32\n";
    run += std::to_string(at) + " key 27\n" + std::to_string(at + 100) + " exit 0\n";
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        testing_support::TempDir dir;
        write_bytes(dir.path / "run.mlx", run);
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            if (::chdir(dir.path.c_str()) != 0) ::_exit(99);
            int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
            ::execl(kBinary.c_str(), kBinary.c_str(), "--replay", "run.mlx", "--export", "run.gif",
                    static_cast<char*>(nullptr));
            ::_exit(98);
        }
        // Waits for the output to be open: a descriptor on a file of the folder that has no name.
        const std::string folder = dir.path.string() + "/";
        bool open = false;
        for (int tries = 0; tries < 30000 && !open; ++tries) {
            std::error_code ec;
            for (const auto& e :
                 std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
                std::error_code link_ec;
                std::string target = std::filesystem::read_symlink(e.path(), link_ec).string();
                if (target.rfind(folder, 0) == 0 && target.find("(deleted)") != std::string::npos)
                    open = true;
            }
            if (!open) ::usleep(1000);
        }
        ASSERT_TRUE(open) << "the export never opened its output";
        ASSERT_EQ(::kill(pid, sig), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "status " << status;
        std::vector<std::string> left;
        for (const auto& e : std::filesystem::directory_iterator(dir.path))
            left.push_back(e.path().filename().string());
        EXPECT_EQ(left, std::vector<std::string>{"run.mlx"});
        write_bytes(dir.path / "short.mlx", kShortRun);
        e2e::RunResult again = e2e::run_command(
            e2e::quote(kBinary) + " --replay short.mlx --export run.gif < /dev/null", dir.path);
        EXPECT_EQ(again.status, 0) << again.err;
        EXPECT_EQ(read_bytes(dir.path / "run.gif").substr(0, 6), "GIF89a");
    }
}

// A replay's pause and pace stand in the terminal's title, never over the game's cells, and the
// terminal's own title is back once the replay goes on as recorded, and when it ends.
TEST(ReplayEndToEnd, TheTerminalsTitleShowsTheReplaysPauseAndPace) {
    TmuxPane pane(kWidth, kHeight);
    ASSERT_TRUE(pane.ready());
    // The title screen stands 30 s in this run: time to press the viewer's keys on it.
    write_bytes(pane.dir() / "run.mlx", "mudlex-recording 1 1.3.0\n0 clock 9\n30000 key 107\n"
                                        "31000 key 27\n31100 exit 0\n");
    pane.type_line("printf '\\033]2;the shell\\007'");
    auto title = [&] {
        std::string t = pane.tmux("display -p -t e2e '#{pane_title}'");
        return t.substr(0, t.find('\n'));
    };
    auto title_becomes = [&](const std::string& want) {
        for (int i = 0; i < 500 && title() != want; ++i) ::usleep(10000);
        return title();
    };
    ASSERT_EQ(title_becomes("the shell"), "the shell");
    pane.type_line(e2e::quote(kBinary) + " --replay run.mlx 2> err; echo $? > status");
    auto shown = pane.wait_for_text("Press any key to continue");
    ASSERT_TRUE(shown) << pane.shot().all_text();
    pane.keys({"Space"});
    EXPECT_EQ(title_becomes("MUDLEX - replay paused"), "MUDLEX - replay paused");
    pane.type("+");
    EXPECT_EQ(title_becomes("MUDLEX - replay paused, at x2"), "MUDLEX - replay paused, at x2");
    // Nothing of it on the screen: the title screen stands as it was.
    EXPECT_EQ(pane.shot().all_text(), shown->all_text());
    pane.type("-");
    pane.keys({"Space"});
    EXPECT_EQ(title_becomes("the shell"), "the shell");
    pane.type("+");
    EXPECT_EQ(title_becomes("MUDLEX - replay at x2"), "MUDLEX - replay at x2");
    pane.keys({"Escape"});
    EXPECT_EQ(status_of(pane), 0);
    EXPECT_EQ(title_becomes("the shell"), "the shell");
}

} // namespace
