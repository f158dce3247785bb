// The time to read the texts on one screen (glass/glass_text.h), for every golden screen
// and for a glass of noise, where nearly every column starts a candidate. tavlo-sim reads
// each screen a scenario waits on; tavlo-shot reads one.
#include <benchmark/benchmark.h>
#include <dirent.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "sim/devices/devsim.h"
#include "glass/glass_text.h"

namespace {

devsim::Glass golden(const std::string &name) {
    std::ifstream file(std::string(TAVLO_GOLDEN_DIR) + "/" + name);
    std::stringstream text;
    text << file.rdbuf();
    return devsim::Glass::from_text(text.str());
}

devsim::Glass noise() {
    std::mt19937 rng(7);
    devsim::Glass glass;
    for (auto &row : glass.px)
        for (bool &pixel : row) pixel = rng() % 2;
    return glass;
}

void register_reading(const std::string &name, const devsim::Glass &glass) {
    benchmark::RegisterBenchmark(("read_texts/" + name).c_str(), [glass](benchmark::State &state) {
        glasstext::Text texts[64];
        for (auto _ : state) benchmark::DoNotOptimize(glasstext::read_texts(glass.px, texts, 64));
    });
}

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    DIR *folder = opendir(TAVLO_GOLDEN_DIR);
    for (dirent *entry; folder && (entry = readdir(folder));) {
        const std::string name = entry->d_name;
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".txt") == 0)
            register_reading(name.substr(0, name.size() - 4), golden(name));
    }
    if (folder) closedir(folder);
    register_reading("noise", noise());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
