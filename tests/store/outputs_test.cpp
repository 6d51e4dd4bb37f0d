// Every file the program writes besides the table (a recording, a WAV file, an exported GIF)
// follows the table's rules: never through a link as root, only the user's own link out of a
// folder others may not write to, only a regular file replaced (a folder, a FIFO, a socket or a
// device in its place is refused and left as it is), and the message names the file as given.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#include "as_user.h"
#include "audio/wav.h"
#include "export/gif.h"
#include "files.h"
#include "pixel/palette.h"
#include "replay/recording_file.h"

using testing_support::kNobody;
using testing_support::kNogroup;
using testing_support::read_bytes;
using testing_support::TempDir;
using testing_support::write_bytes;

namespace fs = std::filesystem;

namespace {

// Writes one output at `path` the way the program does; empty, or the message.
using Writer = std::function<std::string(const std::string& path)>;

std::string write_recording(const std::string& path) {
    replay::RecordingFile file;
    if (!file.open(path)) return file.error();
    file.write("mudlex-recording 1 test\n");
    if (!file.finish()) return file.error();
    return {};
}

std::string write_wav(const std::string& path) {
    audio::WavWriter wav;
    if (!wav.open(path)) return wav.error();
    std::vector<audio::Sample> quiet(480, 0);
    wav.write(quiet);
    if (!wav.close()) return wav.error();
    return {};
}

std::string write_gif(const std::string& path) {
    exporter::GifWriter gif;
    if (!gif.open(path, 8, 8, pixel::kPalette)) return gif.error();
    std::vector<std::uint8_t> black(64, 0);
    gif.picture(black, 0);
    if (!gif.finish(100)) return gif.error();
    return {};
}

struct Output {
    const char* what;
    Writer write;
};

const Output kOutputs[] = {
    {"--record", write_recording},
    {"--wav", write_wav},
    {"--export", write_gif},
};

// What stands at the output's path before the program writes it. `setup` runs as root in
// `top` (0755), whose folder "out" belongs to the player; it gives the path to write.
struct Case {
    const char* what;
    std::function<fs::path(const fs::path& top, uid_t player)> setup;
    bool root_writes;    // whether root's write goes through
    bool user_writes;    // whether nobody's does
    const char* refusal; // part of the message where it is refused
};

fs::path in_out(const fs::path& top, const char* name) {
    return top / "out" / name;
}

void own(const fs::path& p, uid_t uid) {
    ASSERT_EQ(::lchown(p.c_str(), uid, uid == 0 ? 0 : kNogroup), 0) << p;
}

const Case kCases[] = {
    {"nothing there", [](const fs::path& top, uid_t) { return in_out(top, "new"); }, true, true,
     ""},
    {"an older file of the player's",
     [](const fs::path& top, uid_t player) {
         auto p = in_out(top, "old");
         write_bytes(p, "older");
         own(p, player);
         return p;
     },
     true, true, ""},
    {"a folder",
     [](const fs::path& top, uid_t) {
         auto p = in_out(top, "dir");
         fs::create_directory(p);
         return p;
     },
     false, false, "it is a directory"},
    {"a FIFO",
     [](const fs::path& top, uid_t) {
         auto p = in_out(top, "fifo");
         EXPECT_EQ(::mkfifo(p.c_str(), 0666), 0);
         return p;
     },
     false, false, "it is a FIFO"},
    {"a socket",
     [](const fs::path& top, uid_t) {
         auto p = in_out(top, "sock");
         int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un addr{};
         addr.sun_family = AF_UNIX;
         std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", p.c_str());
         EXPECT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
         ::close(s);
         return p;
     },
     false, false, "it is a socket"},
    {"a device (a copy of /dev/null's node)",
     [](const fs::path& top, uid_t) {
         auto p = in_out(top, "null");
         EXPECT_EQ(::mknod(p.c_str(), S_IFCHR | 0666, ::makedev(1, 3)), 0);
         return p;
     },
     false, false, "it is a device"},
    {"another user's link in a sticky folder everyone may write to, to a file of root's",
     [](const fs::path& top, uid_t player) {
         fs::create_directory(top / "tmp");
         EXPECT_EQ(::chmod((top / "tmp").c_str(), 01777), 0);
         write_bytes(top / "victim", "victim");
         auto p = top / "tmp" / "planted";
         fs::create_symlink(top / "victim", p);
         own(p, player == 0 ? kNobody : 0);
         return p;
     },
     false, false, "symbolic link"},
    {"the player's own link, in the player's own folder, to the player's own file",
     [](const fs::path& top, uid_t player) {
         auto target = in_out(top, "target");
         write_bytes(target, "mine");
         own(target, player);
         auto p = in_out(top, "mine");
         fs::create_symlink("target", p);
         own(p, player);
         return p;
     },
     false, true, "never followed as root"},
};

// Everything under `d` with its kind and bytes, to show that a refusal changed nothing.
std::string listing(const fs::path& d) {
    std::string all;
    for (const auto& e : fs::recursive_directory_iterator(d)) {
        all += e.path().string();
        if (e.is_symlink())
            all += " -> " + fs::read_symlink(e.path()).string();
        else if (e.is_regular_file())
            all += " = " + read_bytes(e.path());
        all += "\n";
    }
    return all;
}

TEST(Outputs, EveryWriterFollowsTheRulesOfTheTableForRootAndForAUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make devices and the files of others";
    for (uid_t player : {uid_t{0}, kNobody})
        for (const Output& out : kOutputs)
            for (const Case& c : kCases) {
                SCOPED_TRACE(std::string(player == 0 ? "root" : "nobody") + ", " + out.what + ", " +
                             c.what);
                TempDir top;
                ASSERT_EQ(::chmod(top.path.c_str(), 0755), 0);
                fs::create_directory(top.path / "out");
                own(top.path / "out", player);
                const fs::path path = c.setup(top.path, player);
                const std::string before = listing(top.path);
                const bool was_link = fs::is_symlink(path);
                std::string error;
                if (player == 0)
                    error = out.write(path.string());
                else
                    error = testing_support::as_nobody([&] {
                        std::string e = out.write(path.string());
                        return e.empty() ? std::string() : "refused: " + e;
                    });
                const bool writes = player == 0 ? c.root_writes : c.user_writes;
                if (writes) {
                    EXPECT_EQ(error, "");
                    // What was written stands in the file's place, through the link if any.
                    const fs::path written = fs::canonical(path);
                    EXPECT_TRUE(fs::is_regular_file(written));
                    struct stat st {};
                    ASSERT_EQ(::stat(written.c_str(), &st), 0);
                    EXPECT_EQ(st.st_uid, player);
                    EXPECT_GT(st.st_size, 6);
                    EXPECT_EQ(fs::is_symlink(path), was_link) << "the link was replaced";
                } else {
                    EXPECT_NE(error.find(c.refusal), std::string::npos) << error;
                    // The message names the file as it was given.
                    EXPECT_NE(error.find(path.string()), std::string::npos) << error;
                    EXPECT_EQ(listing(top.path), before) << "a refused output changed something";
                }
                // Nothing is left beside it: no part, no temporary file.
                for (const auto& e : fs::recursive_directory_iterator(top.path)) {
                    const std::string name = e.path().filename().string();
                    EXPECT_EQ(name.find(".part"), std::string::npos) << e.path();
                    EXPECT_NE(name.rfind(".", 0), 0u) << e.path();
                }
            }
}

// An output that never finishes (a program ending half way) leaves only the recording's part,
// with every whole line in it, and the next recording under that name finds it in its way; an
// export leaves nothing.
TEST(Outputs, AnOutputNeverFinishedLeavesOnlyTheRecordingsPart) {
    TempDir dir;
    {
        replay::RecordingFile rec;
        ASSERT_TRUE(rec.open((dir.path / "run.mlx").string())) << rec.error();
        rec.write("mudlex-recording 1 test\n");
        exporter::GifWriter gif;
        ASSERT_TRUE(gif.open((dir.path / "run.gif").string(), 8, 8, pixel::kPalette))
            << gif.error();
        std::vector<std::uint8_t> black(64, 0);
        gif.picture(black, 0);
    }
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir.path))
        left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"run.mlx.part"});
    EXPECT_EQ(read_bytes(dir.path / "run.mlx.part"), "mudlex-recording 1 test\n");
    replay::RecordingFile again;
    EXPECT_FALSE(again.open((dir.path / "run.mlx").string()));
    EXPECT_NE(again.error().find("run.mlx.part is in the way"), std::string::npos) << again.error();
}

} // namespace
