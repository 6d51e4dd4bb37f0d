// The storage on SQLite: created on first use, the schema migrated once and a newer one
// refused, a run entered once, the places, the names as bytes, removal for good.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include "files.h"
#include "hall/storage.h"

namespace fs = std::filesystem;

namespace {

// Each score becomes one game, numbered by its position, with moves and length worked out from it:
// 300 gives 30 moves and 300000 ms. The recording text is the same for every run built here, so
// only the digest tells two runs apart.
hall::Run run_of(const std::string& digest, std::vector<int> scores, std::string name = "Ann") {
    hall::Run r{digest, "mudlex-recording 1 1.3.0\n0 exit 1\n", "1.3.0", {}};
    int i = 0;
    for (int s : scores) {
        hall::NewEntry e;
        e.game = i++;
        e.name = name;
        e.score = s;
        e.moves = s / 10;
        e.length_ms = 1000 * s;
        e.speed = 2;
        e.clock = 1766690000;
        r.entries.push_back(e);
    }
    return r;
}

struct TempDb {
    // Must stay declared before path, whose initializer reads it. The tests declare their TempDb
    // before the storage, so the storage is destroyed first, while the folder's object still
    // exists.
    testing_support::TempDir dir;
    std::string path = (dir.path / "hall.sqlite").string();
};

} // namespace

TEST(Storage, EntersARunOnceWithItsPlaces) {
    TempDb db;
    auto s = hall::open_sqlite(db.path);
    auto a = s->submit(run_of("aa", {300, 100}));
    ASSERT_EQ(a.size(), 2u);
    EXPECT_EQ(a[0].place, 1);
    EXPECT_EQ(a[1].place, 2);
    auto b = s->submit(run_of("bb", {300})); // equal to the first: after it
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b[0].place, 2);
    // The digest is already known, so the entries stored earlier come back, with places as they
    // stand now: the 100 has moved from second to third behind the two 300s.
    auto again = s->submit(run_of("aa", {300, 100}, "Other"));
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(again[0].id, a[0].id);
    EXPECT_EQ(again[0].name, "Ann"); // the first sending holds
    EXPECT_EQ(again[1].place, 3);
    auto top = s->top(10);
    ASSERT_EQ(top.size(), 3u);
    EXPECT_EQ(top[0].id, a[0].id);
    EXPECT_EQ(top[1].id, b[0].id);
    EXPECT_EQ(top[2].id, a[1].id);
    EXPECT_EQ(s->top(1).size(), 1u);
    EXPECT_EQ(s->recording(a[0].id).value(), "mudlex-recording 1 1.3.0\n0 exit 1\n");
    EXPECT_FALSE(s->recording(999).has_value());
}

TEST(Storage, KeepsNamesAsBytesAndEveryEntryAcrossAReopening) {
    TempDb db;
    // Bytes that are not valid UTF-8, a control character and both kinds of quote: a conversion of
    // the text, or a name pasted into an SQL statement, would show up here.
    std::string bytes = "<\x80\xff\x01'\"";
    std::int64_t id = 0;
    {
        // The block destroys this storage before the next one opens, so what is read below has to
        // come from the file.
        auto s = hall::open_sqlite(db.path);
        id = s->submit(run_of("cc", {50}, bytes)).at(0).id;
    }
    auto s = hall::open_sqlite(db.path);
    auto top = s->top(5);
    ASSERT_EQ(top.size(), 1u);
    EXPECT_EQ(top[0].id, id);
    EXPECT_EQ(top[0].name, bytes);
    EXPECT_EQ(s->schema_version(), hall::kSchemaVersion);
}

TEST(Storage, ARemovedEntryStaysRemovedWhenItsRunIsSentAgain) {
    TempDb db;
    auto s = hall::open_sqlite(db.path);
    auto a = s->submit(run_of("dd", {200, 100}));
    EXPECT_TRUE(s->remove(a[0].id));
    EXPECT_FALSE(s->remove(a[0].id));
    EXPECT_FALSE(s->recording(a[0].id).has_value());
    // Only the 100 comes back, under its old id, and it is now first because the removed 200 no
    // longer counts towards places.
    auto again = s->submit(run_of("dd", {200, 100}));
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].id, a[1].id);
    EXPECT_EQ(again[0].place, 1);
    EXPECT_EQ(s->top(10).size(), 1u);
}

TEST(Storage, ANewerSchemaIsRefusedAndWalIsOn) {
    TempDb db;
    { hall::open_sqlite(db.path); }
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(db.path.c_str(), &raw), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    // WAL mode is kept in the database file, so a separate plain connection can see it.
    ASSERT_EQ(sqlite3_prepare_v2(raw, "PRAGMA journal_mode", -1, &st, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "wal");
    // The text compared above belongs to the statement, so this comes after the comparison; it
    // also has to precede the close, which SQLite refuses while a statement is open.
    sqlite3_finalize(st);
    ASSERT_EQ(sqlite3_exec(raw, "INSERT INTO hall_schema (version) VALUES (7)", nullptr, nullptr,
                           nullptr),
              SQLITE_OK);
    sqlite3_close(raw);
    try {
        hall::open_sqlite(db.path);
        // FAIL returns from the test rather than throwing, so the catch below cannot swallow it.
        FAIL() << "a newer schema was opened";
    } catch (const hall::StorageError& e) {
        EXPECT_NE(std::string(e.what()).find("version 7, newer than"), std::string::npos)
            << e.what();
    }
}

TEST(Storage, ADatabaseThatCannotBeOpenedSaysWhy) {
    TempDb db;
    fs::create_directory(db.path); // a folder where the file should be
    try {
        hall::open_storage(db.path);
        FAIL();
    } catch (const hall::StorageError& e) {
        EXPECT_NE(std::string(e.what()).find(db.path), std::string::npos) << e.what();
    }
}

TEST(Storage, SubmissionsAtOnceAreEachEnteredOnceAndAnsweredOnceCommitted) {
    // Submissions that come together are committed together: every one must still be answered
    // with its own entries, a run sent by several at once entered once.
    TempDb db;
    auto s = hall::open_sqlite(db.path);
    constexpr int kThreads = 24, kRuns = 40;
    // Sized for all threads before any starts: each appends only to its own element, so no lock is
    // needed, and the results are read only after the joins.
    std::vector<std::vector<std::vector<hall::Entry>>> got(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRuns; ++i) {
                // Half the runs are every thread's; the others, one thread's own.
                const std::string digest =
                    i % 2 ? "shared" + std::to_string(i)
                          : "own" + std::to_string(t) + "-" + std::to_string(i);
                // The first score is at least 10 and so above the second, 5, which lets the check
                // below expect 10 + i in front.
                got[static_cast<std::size_t>(t)].push_back(s->submit(run_of(digest, {10 + i, 5})));
            }
        });
    for (auto& th : threads) th.join();
    std::map<std::string, std::int64_t> first_id; // by run
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kRuns; ++i) {
            const auto& entries = got[static_cast<std::size_t>(t)][static_cast<std::size_t>(i)];
            ASSERT_EQ(entries.size(), 2u);
            EXPECT_EQ(entries[0].score, 10 + i);
            const std::string key =
                i % 2 ? "s" + std::to_string(i) : "o" + std::to_string(t) + "-" + std::to_string(i);
            // emplace keeps the id already there, so each later thread's answer for a shared run
            // is compared with the first one seen.
            auto [it, fresh] = first_id.emplace(key, entries[0].id);
            if (!fresh) { EXPECT_EQ(it->second, entries[0].id) << key; }
        }
    }
    // Even i are each thread's own, 24 * 20 = 480 runs, and odd i are shared, 20 more: 500 runs,
    // thus 1000 entries. A shared run entered twice would push the total above that.
    const std::size_t runs = kThreads * (kRuns / 2) + kRuns / 2;
    EXPECT_EQ(first_id.size(), runs);
    EXPECT_EQ(s->top(100000).size(), 2 * runs);
}
