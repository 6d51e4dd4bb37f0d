// A long run: ten thousand games in one process on the virtual host, new games from the
// high-score screen, new fields with Space during play, and stores of new high scores into a
// real file, with the heap sampled every thousand games. Nothing may grow, and the file must be
// a valid table at the end.
#include <gtest/gtest.h>

#include <malloc.h>

#include "dos/console.h"
#include "dos/keys.h"
#include "dos/virtual_host.h"
#include "files.h"
#include "game/game.h"
#include "game/hiscore.h"
#include "player.h"
#include "store/file_store.h"

namespace {

using testing_support::read_bytes;
using testing_support::write_bytes;

constexpr int kGames = 10000;
constexpr int kSampleEvery = 1000;

TEST(LongRun, TenThousandGamesKeepMemoryFlatAndTheFileValid) {
    testing_support::TempDir dir;
    const auto dat = dir.path / "mudlex.dat";
    const std::string low = "a\r\n-3\r\nb\r\n-4\r\nc\r\n-5\r\n";
    write_bytes(dat, low);

    dos::VirtualHost host;
    dos::Console con{host};
    store::FileStore scores{dat};
    game::Mudlex game{con, scores};
    testing_support::Player player;
    player.game = &game;
    player.con = &con;
    player.games_wanted = kGames;
    host.key('k');
    host.line("0");
    host.line("0");

    std::vector<std::size_t> heap; // bytes in use, every kSampleEvery games
    int seen = 0, spaces = 0;
    const std::string before_stores = read_bytes(dat);
    host.on_idle = [&](dos::VirtualHost& h) {
        player(h);
        if (player.games_seen == seen) return;
        seen = player.games_seen;
        // What the player keeps of each game would grow on its own: the run's memory is what
        // is measured here.
        player.starts.clear();
        player.final_scores.clear();
        h.clear_timeline();
        // Eat 0 to 4 hearts, so that some games enter the table and are stored; every 50 games
        // the table is lowered again, so stores go on to the end.
        player.hearts_wanted = seen % 5;
        if (seen % 50 == 0) write_bytes(dat, low);
        // Now and then a new field with Space before the first move.
        if (seen % 7 == 0) {
            h.key(dos::key::kSpace);
            ++spaces;
        }
        if (seen % kSampleEvery == 0) heap.push_back(mallinfo2().uordblks);
    };
    EXPECT_EQ(game.main(), 1);
    EXPECT_EQ(player.games_seen, kGames);
    EXPECT_GT(player.names_typed, kGames / 10) << "too few stores to tell anything";
    EXPECT_GT(spaces, 1000);

    ASSERT_EQ(heap.size(), static_cast<std::size_t>(kGames / kSampleEvery));
    // From the second sample on (the first thousand games settle the allocator), the heap in
    // use stays within a few kilobytes.
    for (std::size_t i = 1; i < heap.size(); ++i)
        EXPECT_LE(heap[i], heap[1] + 16 * 1024) << "after " << (i + 1) * kSampleEvery << " games";
    std::string samples;
    for (std::size_t h : heap) samples += std::to_string(h) + " ";
    RecordProperty("heap_bytes_every_1000_games", samples);
    std::printf("heap in use every %d games: %s\n", kSampleEvery, samples.c_str());

    // The file is a whole table: six or seven CR LF lines that read back to sorted places.
    std::string bytes = read_bytes(dat);
    EXPECT_NE(bytes, before_stores);
    const auto lines = std::count(bytes.begin(), bytes.end(), '\n');
    EXPECT_TRUE(lines == 6 || lines == 7) << bytes;
    EXPECT_EQ(bytes.find('\n'), bytes.find("\r\n") + 1);
    game::Table t = game::parse_table(bytes);
    EXPECT_GE(t.hiscore[1], t.hiscore[2]);
    EXPECT_GE(t.hiscore[2], t.hiscore[3]);
    // Nothing beside the table but its lock file, which stays by design.
    for (const auto& e : std::filesystem::directory_iterator(dir.path))
        if (e.path().filename() != ".mudlex.dat.lock") {
            EXPECT_EQ(e.path().filename(), "mudlex.dat") << "left behind: " << e.path();
        }
}

} // namespace
