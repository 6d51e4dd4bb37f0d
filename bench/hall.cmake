# The hall's benchmarks, where mudlex-hall is built: the verifier's cost beside the core's, and
# a load client for bench/hall_bench.py.
add_executable(hall_verify_bench hall_verify_bench.cpp)
target_link_libraries(hall_verify_bench PRIVATE mudlex_hall mudlex_store hall_runs
                                                benchmark::benchmark_main)

add_executable(hall_load hall_load.cpp)
target_link_libraries(hall_load PRIVATE mudlex_hall)
