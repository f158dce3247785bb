// expect-log's expressions against hostile lines: '^(a+)+$', which a backtracking engine
// takes exponential time for on a line of a's that ends in another character, through
// the scenario's own matcher (RE2) and, for the contrast, through std::regex on lines
// short enough to finish.
#include <benchmark/benchmark.h>

#include <regex>
#include <string>

#include "tools/tavlo-sim/scenario/log_pattern.h"

namespace {

constexpr const char *kNested = "^(a+)+$";

void log_pattern(benchmark::State &state, bool matching) {
    tavlosim::LogPattern pattern;
    std::string error;
    if (!pattern.compile(kNested, &error)) state.SkipWithError(error.c_str());
    const std::string line =
        std::string(static_cast<size_t>(state.range(0)), 'a') + (matching ? "" : "!");
    for (auto _ : state) benchmark::DoNotOptimize(pattern.found_in(line));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * line.size()));
}

void backtracking(benchmark::State &state) {
    const std::regex pattern(kNested, std::regex::ECMAScript);
    const std::string line = std::string(static_cast<size_t>(state.range(0)), 'a') + "!";
    for (auto _ : state) benchmark::DoNotOptimize(std::regex_search(line, pattern));
}

}  // namespace

BENCHMARK_CAPTURE(log_pattern, matching, true)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(log_pattern, failing, false)->Arg(26)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(backtracking)->DenseRange(14, 20, 2)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
