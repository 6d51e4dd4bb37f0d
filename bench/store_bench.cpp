// Games ending at once, each storing its score into the same high-score file: the time from the
// moment they are all released to the last store done, beside the floor of the same number of
// processes each taking a plain blocking flock, reading, writing, flushing and renaming a file
// of the same size. Processes, not threads: each game is a program of its own.
//   store_bench [--benchmark_filter=...]   (the folder is a temporary one on /tmp's disk)
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "game/hiscore.h"
#include "store/file_store.h"

namespace {

const std::string kLow = "a\r\n-3\r\nb\r\n-4\r\nc\r\n-5\r\n";

struct Folder {
    std::filesystem::path path;
    Folder() {
        std::string templ =
            (std::filesystem::temp_directory_path() / "mudlex-bench-XXXXXX").string();
        path = ::mkdtemp(templ.data());
    }
    ~Folder() { std::filesystem::remove_all(path); }
};

void write_table(const std::filesystem::path& p) {
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::write(fd, kLow.data(), kLow.size()) != static_cast<ssize_t>(kLow.size()))
        std::abort();
    ::close(fd);
}

// Starts `n` children that each get ready with `ready`, then wait for the release and run
// `store`; the seconds from the release to the last child's end.
template <class Ready, class Store> double at_once(int n, Ready ready, Store store) {
    int go[2];
    if (::pipe(go) != 0) std::abort();
    int up[2];
    if (::pipe(up) != 0) std::abort();
    std::vector<pid_t> kids;
    for (int i = 1; i <= n; ++i) {
        pid_t pid = ::fork();
        if (pid == 0) {
            ::close(go[1]);
            auto state = ready(i);
            char c = 'r';
            if (::write(up[1], &c, 1) != 1) ::_exit(3);
            if (::read(go[0], &c, 1) != 0) ::_exit(3); // released by the pipe's end
            ::_exit(store(state, i) ? 0 : 4);
        }
        kids.push_back(pid);
    }
    ::close(go[0]);
    ::close(up[1]);
    char c;
    for (int i = 0; i < n; ++i)
        if (::read(up[0], &c, 1) != 1) std::abort();
    ::close(up[0]);
    auto start = std::chrono::steady_clock::now();
    ::close(go[1]);
    for (pid_t pid : kids) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::abort();
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The game's own store: lock, load again, enter the score, replace, unlock.
void BM_GamesStoringAtOnce(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        Folder dir;
        const auto dat = dir.path / "mudlex.dat";
        write_table(dat);
        double took = at_once(
            n,
            [&](int) {
                auto st = std::make_unique<store::FileStore>(dat);
                game::LoadResult seen = game::load_table(*st);
                return std::make_pair(std::move(st), seen.table);
            },
            [&](auto& ready, int i) {
                game::StoreResult r = game::store_score(*ready.first, ready.second,
                                                        static_cast<std::int16_t>(10 * i), "P\n");
                return r.error.empty();
            });
        state.SetIterationTime(took);
    }
}
BENCHMARK(BM_GamesStoringAtOnce)->Arg(2)->Arg(20)->UseManualTime()->Unit(benchmark::kMillisecond);

// The floor: a blocking flock on the folder, the table read, a new file written, flushed and
// renamed over it, the folder flushed.
void BM_PlainFlockStoresAtOnce(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        Folder dir;
        const auto dat = dir.path / "mudlex.dat";
        write_table(dat);
        double took = at_once(
            n, [&](int) { return 0; },
            [&](int, int i) {
                int d = ::open(dir.path.c_str(), O_RDONLY | O_DIRECTORY);
                if (d < 0 || ::flock(d, LOCK_EX) != 0) return false;
                char buf[4096];
                int in = ::openat(d, "mudlex.dat", O_RDONLY);
                ssize_t got = in < 0 ? -1 : ::read(in, buf, sizeof buf);
                ::close(in);
                std::string name = ".new." + std::to_string(i);
                int out = ::openat(d, name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
                bool ok = got > 0 && out >= 0 &&
                          ::write(out, buf, static_cast<std::size_t>(got)) == got &&
                          ::fsync(out) == 0;
                ::close(out);
                ok = ok && ::renameat(d, name.c_str(), d, "mudlex.dat") == 0 && ::fsync(d) == 0;
                ::close(d);
                return ok;
            });
        state.SetIterationTime(took);
    }
}
BENCHMARK(BM_PlainFlockStoresAtOnce)
    ->Arg(2)
    ->Arg(20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
