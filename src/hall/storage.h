// Where the hall's entries live: one interface, on SQLite or on PostgreSQL, one schema for both
// brought up to date by numbered migrations. Every statement is prepared; no SQL is ever built
// from a request's text.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace hall {

// The newest schema this program knows; a database of a newer one is refused.
inline constexpr int kSchemaVersion = 1;

// One game as it is entered.
struct NewEntry {
    int game = 0;     // its index among the run's games
    std::string name; // code page 437 bytes
    int score = 0, moves = 0;
    std::int64_t length_ms = 0;
    int speed = 0;
    std::int64_t clock = 0; // the field's seed: the run's clock line
};

// A verified run and the games it entered.
struct Run {
    std::string digest;    // hex SHA-256 of the recording: the run's key
    std::string recording; // the file format
    std::string program;   // the version that recorded it
    std::vector<NewEntry> entries;
};

struct Entry {
    std::int64_t id = 0;
    int place = 0;    // 1 is the best; equal scores in the order entered
    std::string name; // code page 437 bytes
    int score = 0, moves = 0;
    std::int64_t length_ms = 0;
    int speed = 0;
    std::string version;
    std::int64_t clock = 0;
    std::int64_t entered = 0; // seconds since 1970
};

// A failure of the database. `unavailable`: it cannot be reached now (a server restarting, a
// file locked), and a later try may go through.
class StorageError : public std::runtime_error {
  public:
    StorageError(const std::string& what, bool unavailable = false)
        : std::runtime_error(what), unavailable_(unavailable) {}
    bool unavailable() const { return unavailable_; }

  private:
    bool unavailable_;
};

class Storage {
  public:
    virtual ~Storage() = default;
    // Enters the run's games, once: a run already entered (the same digest) enters nothing
    // again. Returns the run's entries, as committed, with their places. Thread-safe.
    virtual std::vector<Entry> submit(const Run& run) = 0;
    // The best `n`, best first.
    virtual std::vector<Entry> top(int n) = 0;
    // The recording of the run an entry came from.
    virtual std::optional<std::string> recording(std::int64_t id) = 0;
    // Takes an entry out of the hall for good (a run sent again does not bring it back).
    virtual bool remove(std::int64_t id) = 0;
    // The schema version the database is at.
    virtual int schema_version() = 0;
};

// `where`: a postgresql:// or postgres:// address, or the path of an SQLite file (created on
// first use). Brings the schema up to date; throws StorageError when it cannot, or when the
// database's schema is newer than kSchemaVersion.
std::unique_ptr<Storage> open_storage(const std::string& where);

std::unique_ptr<Storage> open_sqlite(const std::string& path);
std::unique_ptr<Storage> open_postgresql(const std::string& url); // throws when not built in

// The message for a database whose schema is newer than this program's.
std::string newer_schema_message(int found);

} // namespace hall
