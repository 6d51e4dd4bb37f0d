// The hall on SQLite: one file, created on first start, in WAL mode with every commit synced
// (synchronous=FULL: an entry answered 201 survives a crash of the machine, not only of the
// process). One connection, one statement at a time under a lock; writers in other processes
// (`mudlex-hall remove`) are waited for.
#include <sqlite3.h>

#include <condition_variable>
#include <ctime>
#include <deque>
#include <exception>
#include <mutex>
#include <type_traits>
#include <vector>

#include "hall/migrations.h"
#include "hall/storage.h"

namespace hall {

namespace {

// $n as SQLite's ?n.
std::string dialect(std::string_view sql) {
    std::string s(sql);
    // Turns every `$` into `?`, so `VALUES ($1)` becomes `VALUES (?1)`. A `$` inside a string
    // literal would change as well, so the shared SQL must keep it for parameters.
    for (char& c : s)
        if (c == '$') c = '?';
    return s;
}

class Statement {
  public:
    Statement(sqlite3* db, std::string_view sql) : db_(db) {
        std::string text = dialect(sql);
        if (sqlite3_prepare_v2(db, text.c_str(), static_cast<int>(text.size()), &st_, nullptr) !=
            SQLITE_OK)
            throw StorageError(std::string("SQLite: ") + sqlite3_errmsg(db));
    }
    ~Statement() { sqlite3_finalize(st_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Makes the statement ready for another run. SQLite refuses new bindings on a statement that
    // is still stepping, and bindings outlive a plain reset, so both calls are needed.
    Statement& reset() {
        sqlite3_reset(st_);
        sqlite3_clear_bindings(st_);
        return *this;
    }
    Statement& bind(int i, std::int64_t v) {
        check(sqlite3_bind_int64(st_, i, v));
        return *this;
    }
    Statement& bind_text(int i, std::string_view v) {
        // SQLITE_TRANSIENT makes SQLite copy the bytes at once, so the view need only live for
        // this call.
        check(sqlite3_bind_text(st_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT));
        return *this;
    }
    Statement& bind_blob(int i, std::string_view v) {
        check(sqlite3_bind_blob(st_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT));
        return *this;
    }
    // True while there is a row.
    bool step() {
        int rc = sqlite3_step(st_);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        throw StorageError(std::string("SQLite: ") + sqlite3_errmsg(db_),
                           rc == SQLITE_BUSY || rc == SQLITE_LOCKED);
    }
    std::int64_t integer(int col) const { return sqlite3_column_int64(st_, col); }
    std::string bytes(int col) const {
        // The pointer is null for an empty blob as well as for NULL, and both come back as an
        // empty string.
        const void* p = sqlite3_column_blob(st_, col);
        int n = sqlite3_column_bytes(st_, col);
        return p ? std::string(static_cast<const char*>(p), static_cast<std::size_t>(n))
                 : std::string();
    }

  private:
    void check(int rc) {
        if (rc != SQLITE_OK) throw StorageError(std::string("SQLite: ") + sqlite3_errmsg(db_));
    }
    sqlite3* db_;
    sqlite3_stmt* st_ = nullptr;
};

// Columns 0 to 8 must come in this order from each query read through here. The place is left at 0
// for the caller to fill in.
Entry entry_of(const Statement& s) {
    Entry e;
    e.id = s.integer(0);
    e.name = s.bytes(1);
    e.score = static_cast<int>(s.integer(2));
    e.moves = static_cast<int>(s.integer(3));
    e.length_ms = s.integer(4);
    e.speed = static_cast<int>(s.integer(5));
    e.version = s.bytes(6);
    e.clock = s.integer(7);
    e.entered = s.integer(8);
    return e;
}

class SqliteStorage final : public Storage {
  public:
    explicit SqliteStorage(const std::string& path) : path_(path) {
        if (sqlite3_open_v2(path.c_str(), &db_,
                            SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW |
                                SQLITE_OPEN_FULLMUTEX,
                            nullptr) != SQLITE_OK) {
            // A failed open usually still yields a handle, which holds the message and must be
            // closed, so the text is copied first.
            std::string why = db_ ? sqlite3_errmsg(db_) : "out of memory";
            sqlite3_close(db_);
            throw StorageError("cannot open " + path + ": " + why);
        }
        sqlite3_busy_timeout(db_, 10000);
        // The destructor does not run when a constructor throws, so the connection has to be
        // closed here.
        try {
            exec("PRAGMA journal_mode=WAL");
            exec("PRAGMA synchronous=FULL");
            exec("PRAGMA foreign_keys=ON");
            migrate();
            // Prepared only after migrate(), since preparing fails while the tables a statement
            // names do not exist.
            insert_run_ = std::make_unique<Statement>(db_, sql::kInsertRun);
            insert_entry_ = std::make_unique<Statement>(db_, sql::kInsertEntry);
            run_entries_ = std::make_unique<Statement>(db_, sql::kRunEntries);
            remove_ = std::make_unique<Statement>(db_, sql::kRemove);
        } catch (...) {
            close();
            throw;
        }
    }
    ~SqliteStorage() override { close(); }

    // Submissions that arrive while a commit is being made wait for the next, and go in
    // together: one transaction, one sync of the log for all of them (group commit). Each
    // is answered only once its transaction is committed.
    std::vector<Entry> submit(const Run& run) override {
        // Lives on this thread's stack while the queue holds a pointer to it, so submit() must not
        // leave before `done` is set.
        Pending mine{&run, {}, nullptr, false};
        std::unique_lock lock(queue_mutex_);
        queue_.push_back(&mine);
        while (!mine.done) {
            // One caller leads and the others wait. If A is committing when B and C arrive, both
            // queue up. Once A finishes, one of them wakes first, leads, and commits B and C
            // together.
            if (leading_) {
                committed_.wait(lock);
                continue;
            }
            leading_ = true;
            std::vector<Pending*> batch;
            // Taken from the front, so with more than kMaxBatch runs waiting the leader's own may
            // be left out. It then stays in the loop, waiting or leading again.
            while (!queue_.empty() && batch.size() < kMaxBatch) {
                batch.push_back(queue_.front());
                queue_.pop_front();
            }
            // Released during the commit so that new submissions can join the queue meanwhile.
            lock.unlock();
            commit(batch);
            lock.lock();
            leading_ = false;
            // Set under the lock, and the batch is not touched after it: once the lock is free, an
            // owner may return and its Pending is gone.
            for (Pending* p : batch) p->done = true;
            // Wakes all, because the waiters include both the owners of finished runs and the one
            // that must lead next.
            committed_.notify_all();
        }
        if (mine.error) std::rethrow_exception(mine.error);
        return std::move(mine.entries);
    }

    // Reads go to connections of their own, as many at once as there are readers: in WAL
    // mode each sees the last commit, and none waits for a write.
    std::vector<Entry> top(int n) override {
        return read([&](Reader& r) {
            std::vector<Entry> out;
            r.top.reset().bind(1, n);
            while (r.top.step()) {
                out.push_back(entry_of(r.top));
                // The place is the row's position in the result: the first row pushed makes the
                // size 1.
                out.back().place = static_cast<int>(out.size());
            }
            r.top.reset();
            return out;
        });
    }

    std::optional<std::string> recording(std::int64_t id) override {
        return read([&](Reader& r) {
            r.recording.reset().bind(1, id);
            std::optional<std::string> out;
            if (r.recording.step()) out = r.recording.bytes(0);
            // Only one row is stepped, so the statement is still active. Without the reset the
            // idle reader would keep its old snapshot and hold back WAL checkpoints.
            r.recording.reset();
            return out;
        });
    }

    bool remove(std::int64_t id) override {
        std::lock_guard lock(mutex_);
        remove_->reset().bind(1, id).step();
        remove_->reset();
        // Read while still under the lock, since another write on this connection would overwrite
        // the count.
        return sqlite3_changes(db_) > 0;
    }

    int schema_version() override {
        std::lock_guard lock(mutex_);
        return read_version();
    }

  private:
    // A connection that only reads, with its statements (closed after them).
    struct Connection {
        explicit Connection(const std::string& path) {
            if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOFOLLOW,
                                nullptr) != SQLITE_OK) {
                std::string why = db ? sqlite3_errmsg(db) : "out of memory";
                sqlite3_close(db);
                throw StorageError("cannot open " + path + ": " + why, true);
            }
            sqlite3_busy_timeout(db, 10000);
        }
        ~Connection() { sqlite3_close(db); }
        Connection(const Connection&) = delete;
        Connection& operator=(const Connection&) = delete;
        sqlite3* db = nullptr;
    };
    struct Reader {
        explicit Reader(const std::string& path)
            : connection(path), top(connection.db, sql::kTop),
              recording(connection.db, sql::kRecording) {}
        // Declared first so that it is destroyed last: sqlite3_close refuses a connection whose
        // statements are not finalized.
        Connection connection;
        Statement top, recording;
    };
    static constexpr std::size_t kReaders = 8;

    template <class F> std::invoke_result_t<F, Reader&> read(F f) {
        std::unique_ptr<Reader> r;
        {
            std::unique_lock lock(readers_mutex_);
            reader_free_.wait(lock,
                              [this] { return !readers_.empty() || readers_open_ < kReaders; });
            if (!readers_.empty()) {
                r = std::move(readers_.back());
                readers_.pop_back();
            } else {
                // The slot is claimed under the lock, but the connection is opened after it is
                // released. A slow open holds up nobody, and the count still cannot pass kReaders.
                ++readers_open_;
            }
        }
        // Gives the reader back on return and on exception alike. If opening it failed, `r` is
        // still null and the claimed slot is given up instead, so a waiting thread can try.
        struct Back {
            SqliteStorage& s;
            std::unique_ptr<Reader>& r;
            ~Back() {
                std::lock_guard lock(s.readers_mutex_);
                if (r)
                    s.readers_.push_back(std::move(r));
                else
                    --s.readers_open_;
                s.reader_free_.notify_one();
            }
        } back{*this, r};
        if (!r) r = std::make_unique<Reader>(path_);
        return f(*r);
    }

    struct Pending {
        const Run* run;
        std::vector<Entry> entries;
        std::exception_ptr error;
        bool done;
    };
    static constexpr std::size_t kMaxBatch = 256;

    // One run's rows, within the transaction open.
    std::vector<Entry> enter(const Run& run, std::int64_t now) {
        insert_run_->reset()
            .bind_text(1, run.digest)
            .bind_blob(2, run.recording)
            .bind_text(3, run.program)
            .bind(4, now)
            .step();
        for (const NewEntry& n : run.entries) {
            insert_entry_->reset()
                .bind_text(1, run.digest)
                .bind(2, n.game)
                .bind_blob(3, n.name)
                .bind(4, n.score)
                .bind(5, n.moves)
                .bind(6, n.length_ms)
                .bind(7, n.speed)
                .bind_text(8, run.program)
                .bind(9, n.clock)
                .bind(10, now)
                .step();
        }
        std::vector<Entry> out;
        // Read back by digest instead of built from `run`, so ids and places come from the
        // database, inside the same transaction as the inserts.
        run_entries_->reset().bind_text(1, run.digest);
        while (run_entries_->step()) {
            out.push_back(entry_of(*run_entries_));
            out.back().place = static_cast<int>(run_entries_->integer(9));
        }
        run_entries_->reset();
        return out;
    }

    // The batch in one transaction; when that fails, each in one of its own, so that one
    // run's failure is its own.
    void commit(const std::vector<Pending*>& batch) {
        std::lock_guard lock(mutex_);
        // One time for the whole batch, kept for the separate retries too.
        const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
        auto attempt = [&](const std::vector<Pending*>& runs) {
            // IMMEDIATE takes the write lock at the start, so waiting for another process happens
            // here and not halfway through the inserts.
            exec("BEGIN IMMEDIATE");
            try {
                for (Pending* p : runs) p->entries = enter(*p->run, now);
                exec("COMMIT");
            } catch (...) {
                // Calls SQLite directly, since exec() could throw and replace the error being
                // handled.
                sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
                // These entries describe rows that have just been rolled back.
                for (Pending* p : runs) p->entries.clear();
                throw;
            }
        };
        try {
            attempt(batch);
        } catch (...) {
            if (batch.size() == 1) {
                batch[0]->error = std::current_exception();
                return;
            }
            // With three runs of which the second fails, the first and third commit on their own
            // and only the second carries an error. The batch's first failure is not reported to
            // anyone.
            for (Pending* p : batch) {
                try {
                    attempt({p});
                } catch (...) { p->error = std::current_exception(); }
            }
        }
    }

    void exec(const char* text) {
        char* err = nullptr;
        int rc = sqlite3_exec(db_, text, nullptr, nullptr, &err);
        if (rc != SQLITE_OK) {
            std::string why = err ? err : sqlite3_errmsg(db_);
            sqlite3_free(err);
            throw StorageError("SQLite: " + why, rc == SQLITE_BUSY || rc == SQLITE_LOCKED);
        }
    }
    int read_version() {
        Statement s(db_, "SELECT COALESCE(MAX(version), 0) FROM hall_schema");
        return s.step() ? static_cast<int>(s.integer(0)) : 0;
    }
    // Under one write transaction, so that two servers starting at once migrate once.
    void migrate() {
        exec("BEGIN IMMEDIATE");
        try {
            // Comes first so that read_version() has a table to query in a new file, where it
            // gives 0.
            exec(std::string(kVersionTable).c_str());
            int at = read_version();
            if (at > kSchemaVersion) throw StorageError(newer_schema_message(at));
            for (const Migration& m : kMigrations) {
                // At version 0, migration 1 is run and recorded; at version 1 it is skipped.
                if (m.version <= at) continue;
                exec(std::string(m.sqlite).c_str());
                Statement(db_, "INSERT INTO hall_schema (version) VALUES ($1)")
                    .bind(1, m.version)
                    .step();
            }
            exec("COMMIT");
        } catch (...) {
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    }
    // Finalizes the statements before closing the connection they belong to. It also works after a
    // constructor that failed halfway, as resetting an empty pointer does nothing.
    void close() {
        insert_run_.reset();
        insert_entry_.reset();
        run_entries_.reset();
        remove_.reset();
        sqlite3_close(db_);
        db_ = nullptr;
    }

    sqlite3* db_ = nullptr;
    std::mutex mutex_; // the connection's: one statement at a time
    // Guards queue_, leading_ and each Pending's `done`. It is not held while mutex_ is taken.
    std::mutex queue_mutex_;
    std::condition_variable committed_;
    std::deque<Pending*> queue_;
    bool leading_ = false; // a submission is committing a batch
    std::string path_;
    std::mutex readers_mutex_;
    std::condition_variable reader_free_;
    std::vector<std::unique_ptr<Reader>> readers_; // idle
    // Readers idle, in use or being opened, at most kReaders.
    std::size_t readers_open_ = 0;
    std::unique_ptr<Statement> insert_run_, insert_entry_, run_entries_, remove_;
};

} // namespace

std::unique_ptr<Storage> open_sqlite(const std::string& path) {
    return std::make_unique<SqliteStorage>(path);
}

} // namespace hall
