// Writes recorded runs of the scripted player, for the end-to-end tests and the benchmark:
//   hall_make_runs DIR COUNT [HEARTS [CLOCK]]
// DIR/run-N.rec for N from 0, each on a clock of its own from CLOCK on (so each is another
// run), and
// DIR/scores.txt, a line a run: its file and the score each of its games ended with.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "run_maker.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: hall_make_runs DIR COUNT [HEARTS [CLOCK]]\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    const int count = std::atoi(argv[2]);
    const int hearts = argc > 3 ? std::atoi(argv[3]) : 5;
    const long long clock = argc > 4 ? std::atoll(argv[4]) : 1'766'690'000;
    std::filesystem::create_directories(dir);
    std::ofstream scores(dir / "scores.txt");
    for (int i = 0; i < count; ++i) {
        hall_test::RunSettings s;
        s.hearts = hearts + i % 3;
        s.clock = clock + i;
        s.names = {"Run" + std::to_string(i)};
        hall_test::MadeRun run = hall_test::make_run(s);
        const std::string name = "run-" + std::to_string(i) + ".rec";
        std::ofstream(dir / name, std::ios::binary) << run.recording;
        scores << name;
        for (int v : run.scores) scores << ' ' << v;
        scores << '\n';
    }
    return 0;
}
