// A load client for the hall's benchmark: clients at once, each on a kept-alive connection of
// its own to one of the servers in turn, sending every recording of a folder once (POST), or
// one GET for a time; then what was answered, how fast, and the latencies' median and p99.
//   hall_load HOST PORT[,PORT...] CLIENTS post DIR
//   hall_load HOST PORT[,PORT...] CLIENTS get PATH SECONDS
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Each client thread loops on its own connection with tallies of its own and merges them once
// under the mutex at its end, so no lock is taken between requests. The report, one line of JSON,
// is printed after all threads are joined.
int main(int argc, char** argv) {
    if (argc < 6) {
        std::fprintf(stderr, "usage: hall_load HOST PORTS CLIENTS post DIR | get PATH SECONDS\n");
        return 2;
    }
    const std::string host = argv[1];
    std::vector<int> ports;
    std::stringstream list(argv[2]);
    for (std::string p; std::getline(list, p, ',');) ports.push_back(std::atoi(p.c_str()));
    const int clients = std::atoi(argv[3]);
    const std::string mode = argv[4];
    std::vector<std::string> bodies;
    std::string path = argv[5];
    double seconds = 0;
    if (mode == "post") {
        for (const auto& e : std::filesystem::directory_iterator(argv[5]))
            if (e.path().extension() == ".rec") {
                std::ifstream f(e.path(), std::ios::binary);
                bodies.emplace_back(std::istreambuf_iterator<char>(f),
                                    std::istreambuf_iterator<char>());
            }
        path = "/api/runs?name=Bench";
    } else {
        // Only get runs against the clock, 5 s unless told otherwise; post leaves this at 0 and
        // ends when the bodies run out.
        seconds = argc > 6 ? std::atof(argv[6]) : 5.0;
    }

    using Clock = std::chrono::steady_clock;
    // The next body to send, shared by all clients: the atomic increment hands each index to one
    // thread only, so no recording is posted twice.
    std::atomic<std::size_t> next{0};
    std::mutex mutex;
    std::vector<double> latencies;
    std::map<int, long> statuses;
    // Taken before the threads start, so the total time includes starting them and opening their
    // connections.
    const auto start = Clock::now();
    const auto until = start + std::chrono::duration<double>(seconds);
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            // Clients are dealt to the ports in turn: with two ports, clients 0 and 2 get the
            // first, 1 and 3 the second.
            httplib::Client client(host, ports[static_cast<std::size_t>(c) % ports.size()]);
            client.set_keep_alive(true);
            client.set_tcp_nodelay(true);
            client.set_read_timeout(60, 0);
            std::vector<double> mine;
            std::map<int, long> seen;
            for (;;) {
                // Both the deadline check and the start of the latency. A request begun just
                // before the deadline is still finished and counted, so a get run can last longer
                // than SECONDS.
                const auto t0 = Clock::now();
                std::size_t i = 0;
                if (mode == "post") {
                    i = next++;
                    if (i >= bodies.size()) break;
                } else if (t0 >= until) {
                    break;
                }
                httplib::Result r =
                    mode == "post" ? client.Post(path, bodies[i], "text/plain") : client.Get(path);
                mine.push_back(
                    std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
                // A request that got no response is counted under -1, and its time stays among the
                // latencies.
                ++seen[r ? r->status : -1];
            }
            std::lock_guard lock(mutex);
            latencies.insert(latencies.end(), mine.begin(), mine.end());
            for (auto [k, v] : seen) statuses[k] += v;
        });
    }
    for (auto& t : threads) t.join();
    const double took = std::chrono::duration<double>(Clock::now() - start).count();
    std::sort(latencies.begin(), latencies.end());
    // The sorted value at index q * n, rounded down: of 10 latencies, 0.5 gives index 5 and 0.99
    // gives 9.9, so index 9, the last. The min keeps the index in range.
    auto at = [&](double q) {
        return latencies.empty()
                   ? 0.0
                   : latencies[std::min(
                         latencies.size() - 1,
                         static_cast<std::size_t>(q * static_cast<double>(latencies.size())))];
    };
    std::printf("{\"requests\": %zu, \"seconds\": %.3f, \"per_second\": %.1f, \"p50_ms\": %.3f, "
                "\"p99_ms\": %.3f, \"statuses\": {",
                latencies.size(), took, static_cast<double>(latencies.size()) / took, at(0.5),
                at(0.99));
    bool first = true;
    for (auto [k, v] : statuses) {
        std::printf("%s\"%d\": %ld", first ? "" : ", ", k, v);
        first = false;
    }
    std::printf("}}\n");
    return 0;
}
