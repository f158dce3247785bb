#include "tools/tavlo-sim/link/printed_screen.h"

#include <cstdio>

#include "glass/glass_reading.h"

namespace tavlosim {

std::string seconds(uint64_t us) {
    char text[32];
    snprintf(text, sizeof text, "%llu.%03llu s", static_cast<unsigned long long>(us / 1000000),
             static_cast<unsigned long long>(us / 1000 % 1000));
    return text;
}

void print_screen(int number, const devsim::Glass &glass, uint64_t at_us) {
    printf("screen %d at %s\n%s", number, seconds(at_us).c_str(), glass.text().c_str());
    for (const std::string &line : text_lines(glass)) printf("text %s\n", line.c_str());
    if (const std::optional<int> percentage = progress_of(glass))
        printf("progress %d %%\n", *percentage);
}

}  // namespace tavlosim
