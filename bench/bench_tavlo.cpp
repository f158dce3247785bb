// Times every measured operation in one run, each beside its per-point or memory
// reference. Times vary from run to run and machine to machine; for figures that do not,
// see icount.sh.
#include <benchmark/benchmark.h>

#include "bench/operations.h"
#include "bench/scene.h"

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    scene::start();
    for (const operations::Operation &operation : operations::all()) {
        benchmark::RegisterBenchmark(operation.name, [operation](benchmark::State &state) {
            operation.prepare();
            for (auto _ : state) operation.run();
        });
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
