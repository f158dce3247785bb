// The time from a key to the panel driver's refresh request, the way this library was
// built to ask (CMake's TAVLO_REFRESH): a real shell whose echo writes a temporary file
// that stands in for the refresh file, or the library's own write into that file. The
// key is the "2" of key/user_line/0: the next multi-tap character, the line redrawn, the
// conversion, then the request; system() returns once the shell has written and ended.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "bench/scene.h"
#include "sim/devices/devsim.h"
#include "sim/devices/hooks.h"
#include "tavlo.h"

namespace {

#ifdef TAVLO_REFRESH_BY_WRITE
constexpr const char *kWay = "write";
#else
constexpr const char *kWay = "shell";
#endif

void key_to_refresh(benchmark::State &state) {
    open_dlg(gp_dlgdisplay, &scene::user_form());
    const int before = devsim::refresh_count();
    for (auto _ : state) gp_dlgdisplay->handle_key(gp_dlgdisplay, 2);
    if (devsim::refresh_count() - before != static_cast<int>(state.iterations()))
        state.SkipWithError("a key did not reach the refresh file");
}

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    char path[] = "/tmp/tavlo-refresh-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) return 1;
    close(fd);
    devsim::set_refresh_file(path);
    scene::start();
    benchmark::RegisterBenchmark((std::string("key_to_refresh/") + kWay).c_str(), key_to_refresh)
        ->Unit(benchmark::kMicrosecond)
        ->UseRealTime();  // the shell's own time is not this process's CPU time
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    unlink(path);
    return 0;
}
