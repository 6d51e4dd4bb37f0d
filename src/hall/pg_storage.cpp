// The hall on PostgreSQL through libpq: a small pool of connections, each with the statements
// prepared once; a connection that fails is made anew at its next use, and meanwhile the
// request is answered "unavailable" (503), so that a server restarted under load is met again
// without a restart of the hall. Every entry is committed before it is answered.
#include <libpq-fe.h>

#include <condition_variable>
#include <ctime>
#include <mutex>
#include <type_traits>
#include <vector>

#include "hall/migrations.h"
#include "hall/storage.h"

namespace hall {

namespace {

// The statements each connection prepares, by name.
struct Prepared {
    const char* name;
    std::string_view sql;
    int params;
};
constexpr Prepared kStatements[] = {
    {"insert_run", sql::kInsertRun, 4},   {"insert_entry", sql::kInsertEntry, 10},
    {"run_entries", sql::kRunEntries, 1}, {"top", sql::kTop, 1},
    {"recording", sql::kRecording, 1},    {"remove", sql::kRemove, 1},
};

// A migration's lock key: one server at a time brings the schema up to date.
constexpr long long kMigrationLock = 0x6d75646c6578LL; // "mudlex"

class Result {
  public:
    explicit Result(PGresult* r) : r_(r) {}
    ~Result() { PQclear(r_); }
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;
    PGresult* get() const { return r_; }
    int rows() const { return PQntuples(r_); }
    std::string text(int row, int col) const {
        return std::string(PQgetvalue(r_, row, col),
                           static_cast<std::size_t>(PQgetlength(r_, row, col)));
    }
    std::int64_t integer(int row, int col) const {
        return std::stoll(std::string(PQgetvalue(r_, row, col)));
    }

  private:
    PGresult* r_;
};

// A parameter as libpq takes it: text, or binary bytes.
struct Param {
    std::string value;
    bool binary = false;
};
Param text(std::string_view s) {
    return {std::string(s), false};
}
Param bytes(std::string_view s) {
    return {std::string(s), true};
}
Param integer(std::int64_t v) {
    return {std::to_string(v), false};
}

class Connection {
  public:
    explicit Connection(const std::string& url) {
        conn_ = PQconnectdb(url.c_str());
        if (PQstatus(conn_) != CONNECTION_OK) {
            std::string why = PQerrorMessage(conn_);
            PQfinish(conn_);
            conn_ = nullptr;
            while (!why.empty() && (why.back() == '\n' || why.back() == ' ')) why.pop_back();
            throw StorageError("PostgreSQL: " + why, true);
        }
    }
    ~Connection() { PQfinish(conn_); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool ok() const { return conn_ != nullptr && PQstatus(conn_) == CONNECTION_OK; }

    // A command with no parameters and no text from outside (BEGIN, COMMIT, the migrations).
    void exec(const std::string& sql) {
        Result r(PQexec(conn_, sql.c_str()));
        check(r, sql);
    }
    // The first value of a query with no parameters, as text.
    std::string scalar(const std::string& sql) {
        Result r(PQexec(conn_, sql.c_str()));
        check(r, sql);
        return r.rows() > 0 ? r.text(0, 0) : std::string();
    }
    void prepare_all() {
        for (const Prepared& p : kStatements) {
            Result r(PQprepare(conn_, p.name, std::string(p.sql).c_str(), p.params, nullptr));
            check(r, p.name);
        }
    }
    std::unique_ptr<Result> run(const char* name, const std::vector<Param>& params) {
        std::vector<const char*> values;
        std::vector<int> lengths, formats;
        for (const Param& p : params) {
            values.push_back(p.value.data());
            lengths.push_back(static_cast<int>(p.value.size()));
            formats.push_back(p.binary ? 1 : 0);
        }
        auto r = std::make_unique<Result>(PQexecPrepared(
            conn_, name, static_cast<int>(params.size()), values.data(), lengths.data(),
            formats.data(), 1)); // rows in binary: bytes as they are, numbers parsed below
        check(*r, name);
        return r;
    }
    // Numbers of a binary result: big-endian, 4 or 8 bytes.
    static std::int64_t number(const Result& r, int row, int col) {
        const auto* p = reinterpret_cast<const unsigned char*>(PQgetvalue(r.get(), row, col));
        int n = PQgetlength(r.get(), row, col);
        std::uint64_t v = 0;
        for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
        if (n == 4) return static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
        return static_cast<std::int64_t>(v);
    }

  private:
    void check(const Result& r, const std::string& what) {
        ExecStatusType st = PQresultStatus(r.get());
        if (st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK) return;
        std::string why = PQresultErrorMessage(r.get());
        while (!why.empty() && (why.back() == '\n' || why.back() == ' ')) why.pop_back();
        // A connection gone (a server restarting or shutting down), or a class 57/08 error:
        // try again later. Anything else is the hall's fault.
        const char* state = PQresultErrorField(r.get(), PG_DIAG_SQLSTATE);
        bool later =
            PQstatus(conn_) != CONNECTION_OK ||
            (state && (std::string_view(state).substr(0, 2) == "08" ||
                       std::string_view(state).substr(0, 2) == "57" ||
                       std::string_view(state) == "40001" || std::string_view(state) == "40P01"));
        throw StorageError("PostgreSQL (" + what + "): " + why, later);
    }
    PGconn* conn_ = nullptr;
};

Entry entry_of(const Result& r, int row) {
    Entry e;
    e.id = Connection::number(r, row, 0);
    e.name = r.text(row, 1);
    e.score = static_cast<int>(Connection::number(r, row, 2));
    e.moves = static_cast<int>(Connection::number(r, row, 3));
    e.length_ms = Connection::number(r, row, 4);
    e.speed = static_cast<int>(Connection::number(r, row, 5));
    e.version = r.text(row, 6);
    e.clock = Connection::number(r, row, 7);
    e.entered = Connection::number(r, row, 8);
    return e;
}

class PgStorage final : public Storage {
  public:
    static constexpr std::size_t kPool = 8;

    explicit PgStorage(std::string url) : url_(std::move(url)) {
        auto c = std::make_unique<Connection>(url_);
        migrate(*c);
        c->prepare_all();
        idle_.push_back(std::move(c));
    }

    std::vector<Entry> submit(const Run& run) override {
        return with([&](Connection& c) {
            const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
            c.exec("BEGIN");
            try {
                c.run("insert_run",
                      {text(run.digest), bytes(run.recording), text(run.program), integer(now)});
                for (const NewEntry& n : run.entries)
                    c.run("insert_entry",
                          {text(run.digest), integer(n.game), bytes(n.name), integer(n.score),
                           integer(n.moves), integer(n.length_ms), integer(n.speed),
                           text(run.program), integer(n.clock), integer(now)});
                auto r = c.run("run_entries", {text(run.digest)});
                std::vector<Entry> out;
                for (int i = 0; i < r->rows(); ++i) {
                    out.push_back(entry_of(*r, i));
                    out.back().place = static_cast<int>(Connection::number(*r, i, 9));
                }
                c.exec("COMMIT");
                return out;
            } catch (...) {
                if (c.ok()) rollback(c);
                throw;
            }
        });
    }

    std::vector<Entry> top(int n) override {
        return with([&](Connection& c) {
            auto r = c.run("top", {integer(n)});
            std::vector<Entry> out;
            for (int i = 0; i < r->rows(); ++i) {
                out.push_back(entry_of(*r, i));
                out.back().place = i + 1;
            }
            return out;
        });
    }

    std::optional<std::string> recording(std::int64_t id) override {
        return with([&](Connection& c) -> std::optional<std::string> {
            auto r = c.run("recording", {integer(id)});
            if (r->rows() == 0) return std::nullopt;
            return r->text(0, 0);
        });
    }

    bool remove(std::int64_t id) override {
        return with([&](Connection& c) {
            auto r = c.run("remove", {integer(id)});
            return std::string(PQcmdTuples(r->get())) != "0";
        });
    }

    int schema_version() override {
        return with([&](Connection& c) {
            return std::stoi(c.scalar("SELECT COALESCE(MAX(version), 0) FROM hall_schema"));
        });
    }

  private:
    static void rollback(Connection& c) {
        try {
            c.exec("ROLLBACK");
        } catch (const StorageError&) {}
    }

    static void migrate(Connection& c) {
        c.exec("BEGIN");
        try {
            c.exec("SELECT pg_advisory_xact_lock(" + std::to_string(kMigrationLock) + ")");
            c.exec(std::string(kVersionTable));
            const int at = std::stoi(c.scalar("SELECT COALESCE(MAX(version), 0) FROM hall_schema"));
            if (at > kSchemaVersion) throw StorageError(newer_schema_message(at));
            for (const Migration& m : kMigrations) {
                if (m.version <= at) continue;
                c.exec(std::string(m.postgresql));
                c.exec("INSERT INTO hall_schema (version) VALUES (" + std::to_string(m.version) +
                       ")");
            }
            c.exec("COMMIT");
        } catch (...) {
            rollback(c);
            throw;
        }
    }

    // Runs `f` on a connection of the pool, made anew when the one it had has failed. A
    // connection that had waited in the pool and is found gone (the server restarted since)
    // is replaced and `f` run once more: every statement here may be run again (a run's
    // entries are entered once whatever happens).
    template <class F> std::invoke_result_t<F, Connection&> with(F f) {
        std::unique_ptr<Connection> c;
        {
            std::unique_lock lock(mutex_);
            free_.wait(lock, [this] { return !idle_.empty() || open_ < kPool; });
            if (!idle_.empty()) {
                c = std::move(idle_.back());
                idle_.pop_back();
            } else {
                ++open_;
            }
        }
        struct Back {
            PgStorage& s;
            std::unique_ptr<Connection>& c;
            ~Back() {
                std::lock_guard lock(s.mutex_);
                if (c && c->ok()) {
                    s.idle_.push_back(std::move(c));
                } else {
                    c.reset();
                    if (s.open_ > 0) --s.open_; // a failed one gives its place back
                }
                s.free_.notify_one();
            }
        } back{*this, c};
        const bool reused = c != nullptr;
        if (!c || !c->ok()) {
            c.reset();
            c = std::make_unique<Connection>(url_);
            c->prepare_all();
        }
        try {
            return f(*c);
        } catch (const StorageError& e) {
            if (!reused || !e.unavailable() || c->ok()) throw;
            c.reset();
            c = std::make_unique<Connection>(url_);
            c->prepare_all();
            return f(*c);
        }
    }

    std::string url_;
    std::mutex mutex_;
    std::condition_variable free_;
    std::vector<std::unique_ptr<Connection>> idle_;
    std::size_t open_ = 1; // connections made, idle or in use
};

} // namespace

std::unique_ptr<Storage> open_postgresql(const std::string& url) {
    return std::make_unique<PgStorage>(url);
}

} // namespace hall
