// mudlex-hall: the hall of fame's server, and its one command on the machine (remove).
#include <httplib.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <pthread.h>
#include <string>
#include <thread>

#include "hall/hall.h"
#include "hall/storage.h"

namespace {

// Goes to stdout for --help and to stderr after a bad argument. The address and the rate limit
// quoted here repeat the defaults in main and in kDefaultRateLimit, so a change to one needs the
// other.
constexpr const char* kUsage =
    "usage: mudlex-hall [--db PATH_OR_URL] [--listen ADDR:PORT] [--rate-limit N] [--page DIR]\n"
    "                   [--timeout SECONDS] [--max-connections N] [--allow-origin ORIGIN]\n"
    "                   [--allow-root]\n"
    "       mudlex-hall remove ID [--db PATH_OR_URL]\n"
    "  --db           hall.sqlite (an SQLite file, created on first start) or postgresql://...\n"
    "  --listen       the address to serve, 127.0.0.1:8437 by default\n"
    "  --rate-limit   submissions a minute from one address (30; 0 for none)\n"
    "  --page         the built page's folder (scripts/build-web), served beside the hall\n"
    "  --allow-origin the origin of a page served elsewhere, built with scripts/build-web\n"
    "                 --hall naming this hall, that may read its answers (repeatable)\n";

// Parses all of `s` as a decimal number of zero or more. strtol reports overflow only through
// errno and never clears it, hence the reset before the call. "12x" fails because `end` stops at
// the x; an empty string leaves `end` on its terminator, so it needs the separate test of *s.
bool whole_number(const char* s, long& out) {
    char* end = nullptr;
    errno = 0;
    out = std::strtol(s, &end, 10);
    return *s != '\0' && *end == '\0' && errno == 0 && out >= 0;
}

} // namespace

int main(int argc, char** argv) {
    std::string db = "hall.sqlite", listen = "127.0.0.1:8437";
    hall::Options options;
    bool allow_root = false;
    std::optional<std::string> remove_id;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Takes the argument after the current option and moves the loop's own `i` past it, so
        // that the value is not then read as an option. With nothing left it ends the process with
        // status 2.
        auto value = [&](const char* what) -> const char* {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "mudlex-hall: %s needs a value\n%s", what, kUsage);
                std::exit(2);
            }
            return argv[++i];
        };
        long n = 0;
        if (a == "--db") {
            db = value("--db");
        } else if (a == "--listen") {
            listen = value("--listen");
        } else if (a == "--page") {
            options.page = value("--page");
        } else if (a == "--allow-origin") {
            const std::string origin = value("--allow-origin");
            if (!hall::plain_origin(origin)) {
                std::fprintf(stderr, "mudlex-hall: --allow-origin takes http(s)://HOST[:PORT]\n");
                return 2;
            }
            options.allow_origins.push_back(origin);
        } else if (a == "--allow-root") {
            allow_root = true;
        } else if (a == "--rate-limit" || a == "--timeout" || a == "--max-connections") {
            const char* v = value(a.c_str());
            // The upper bound also keeps the casts to int below in range. Zero passes for
            // --rate-limit alone, where it means no limit.
            if (!whole_number(v, n) || n > 1'000'000 || (a != "--rate-limit" && n == 0)) {
                std::fprintf(stderr, "mudlex-hall: %s takes a whole number\n", a.c_str());
                return 2;
            }
            if (a == "--rate-limit") options.rate_limit = static_cast<int>(n);
            if (a == "--timeout") options.timeout_seconds = static_cast<int>(n);
            if (a == "--max-connections") options.max_connections = static_cast<int>(n);
        } else if (a == "remove" && !remove_id && i + 1 < argc) {
            // Reached once at most, and only with an argument following: a second `remove`, or one
            // at the end of the line, falls through to the unknown argument error.
            remove_id = argv[++i];
        } else if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else {
            std::fprintf(stderr, "mudlex-hall: unknown argument %s\n%s", a.c_str(), kUsage);
            return 2;
        }
    }

    // Acted on after the whole line is read, so --db may stand before or after `remove`. It comes
    // ahead of the root check, which therefore binds only the server.
    if (remove_id) {
        long id = 0;
        if (!whole_number(remove_id->c_str(), id)) {
            std::fprintf(stderr, "mudlex-hall: remove takes an entry's id\n");
            return 2;
        }
        try {
            auto storage = hall::open_storage(db);
            // The statement updates only rows not yet removed, so an id removed before is answered
            // like one that never existed, with status 1.
            if (!storage->remove(id)) {
                std::fprintf(stderr, "mudlex-hall: no entry %ld in the hall\n", id);
                return 1;
            }
            std::printf("removed entry %ld\n", id);
            return 0;
        } catch (const hall::StorageError& e) {
            std::fprintf(stderr, "mudlex-hall: %s\n", e.what());
            return 1;
        }
    }

    // The server needs no privilege: as root, a fault in it would hold the whole machine.
    if (::geteuid() == 0 && !allow_root) {
        std::fprintf(stderr, "mudlex-hall: refusing to run as root; run it as an unprivileged "
                             "user (or give --allow-root)\n");
        return 2;
    }

    // Declared outside the try block because the Hall below keeps a reference to the storage,
    // which has to outlive it.
    std::unique_ptr<hall::Storage> storage;
    try {
        storage = hall::open_storage(db);
    } catch (const hall::StorageError& e) {
        std::fprintf(stderr, "mudlex-hall: %s\n", e.what());
        return 1;
    }

    // SIGINT and SIGTERM stop the server from a thread of their own; the workers never see
    // them. A client that goes away mid-answer must not end the process.
    std::signal(SIGPIPE, SIG_IGN);
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    // A new thread inherits its creator's signal mask, so this must come before any thread is
    // started. sigwait also needs the signals blocked: otherwise their default action would end
    // the process before the stopper saw them.
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    httplib::Server server;
    hall::Hall hall(*storage, options);
    hall.install(server);
    std::thread stopper([&] {
        int sig = 0;
        sigwait(&stop_signals, &sig);
        server.stop();
    });
    // serve can return without a signal, as when the address cannot be bound, while this thread
    // still waits in sigwait. Joining it would then hang, and destroying it while joinable would
    // call std::terminate.
    stopper.detach();

    std::string error;
    const bool ok = hall::serve(
        server, listen, options.max_connections,
        [](const std::string& address) {
            std::printf("%s\n", address.c_str());
            // Into a pipe or a file stdout is buffered in blocks, so without the flush a program
            // waiting for the address would not see it yet.
            std::fflush(stdout);
        },
        error);
    if (!ok && !error.empty()) {
        std::fprintf(stderr, "mudlex-hall: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
