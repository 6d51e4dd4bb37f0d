// The schema's migrations, numbered from 1: migration n brings a database at version n - 1 to
// version n. Both engines have the same tables and columns; each is written in its own dialect.
// The version table holds one row per migration applied.
#pragma once

#include <array>
#include <string_view>

#include "hall/storage.h"

namespace hall {

struct Migration {
    int version;
    std::string_view sqlite;
    std::string_view postgresql;
};

inline constexpr std::string_view kVersionTable =
    "CREATE TABLE IF NOT EXISTS hall_schema (version INTEGER PRIMARY KEY)";

inline constexpr std::array<Migration, kSchemaVersion> kMigrations = {{
    {1,
     // runs: each verified recording once, by its digest. entries: each game that ended in a
     // run; `removed` keeps a removed entry's place taken, so that the run sent again does
     // not bring it back.
     "CREATE TABLE runs ("
     " digest TEXT PRIMARY KEY,"
     " recording BLOB NOT NULL,"
     " program TEXT NOT NULL,"
     " entered INTEGER NOT NULL);"
     "CREATE TABLE entries ("
     " id INTEGER PRIMARY KEY AUTOINCREMENT,"
     " digest TEXT NOT NULL REFERENCES runs(digest),"
     " game INTEGER NOT NULL,"
     " name BLOB NOT NULL,"
     " score INTEGER NOT NULL,"
     " moves INTEGER NOT NULL,"
     " length_ms INTEGER NOT NULL,"
     " speed INTEGER NOT NULL,"
     " version TEXT NOT NULL,"
     " clock INTEGER NOT NULL,"
     " entered INTEGER NOT NULL,"
     " removed INTEGER NOT NULL DEFAULT 0,"
     " UNIQUE (digest, game));"
     "CREATE INDEX entries_rank ON entries (removed, score DESC, id);",
     "CREATE TABLE runs ("
     " digest TEXT PRIMARY KEY,"
     " recording BYTEA NOT NULL,"
     " program TEXT NOT NULL,"
     " entered BIGINT NOT NULL);"
     "CREATE TABLE entries ("
     " id BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY,"
     " digest TEXT NOT NULL REFERENCES runs(digest),"
     " game INTEGER NOT NULL,"
     " name BYTEA NOT NULL,"
     " score INTEGER NOT NULL,"
     " moves INTEGER NOT NULL,"
     " length_ms BIGINT NOT NULL,"
     " speed INTEGER NOT NULL,"
     " version TEXT NOT NULL,"
     " clock BIGINT NOT NULL,"
     " entered BIGINT NOT NULL,"
     " removed INTEGER NOT NULL DEFAULT 0,"
     " UNIQUE (digest, game));"
     "CREATE INDEX entries_rank ON entries (removed, score DESC, id);"},
}};

// The statements both engines run, with $n parameters (SQLite reads $n too, as ?n).
namespace sql {
inline constexpr std::string_view kInsertRun =
    "INSERT INTO runs (digest, recording, program, entered) VALUES ($1, $2, $3, $4) "
    "ON CONFLICT (digest) DO NOTHING";
inline constexpr std::string_view kInsertEntry =
    "INSERT INTO entries (digest, game, name, score, moves, length_ms, speed, version, clock, "
    "entered) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10) "
    "ON CONFLICT (digest, game) DO NOTHING";
// The run's entries with their places: one more than the entries ahead (a higher score, or the
// same entered earlier).
inline constexpr std::string_view kRunEntries =
    "SELECT e.id, e.name, e.score, e.moves, e.length_ms, e.speed, e.version, e.clock, e.entered, "
    "(SELECT COUNT(*) FROM entries a WHERE a.removed = 0 AND "
    "(a.score > e.score OR (a.score = e.score AND a.id < e.id))) + 1 "
    "FROM entries e WHERE e.digest = $1 AND e.removed = 0 ORDER BY e.game";
inline constexpr std::string_view kTop =
    "SELECT id, name, score, moves, length_ms, speed, version, clock, entered "
    "FROM entries WHERE removed = 0 ORDER BY score DESC, id LIMIT $1";
inline constexpr std::string_view kRecording =
    "SELECT r.recording FROM entries e JOIN runs r ON r.digest = e.digest "
    "WHERE e.id = $1 AND e.removed = 0";
inline constexpr std::string_view kRemove =
    "UPDATE entries SET removed = 1 WHERE id = $1 AND removed = 0";
} // namespace sql

} // namespace hall
