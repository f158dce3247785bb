// Prints tavlo-sim(1) for the version given: the build writes the page that is installed.
#include <stdio.h>

#include "tools/tavlo-sim/manual_page.h"

int main(int argc, char **argv) {
    if (argc != 2) return fprintf(stderr, "usage: write_manual VERSION\n"), 2;
    const std::string page = tavlosim::manual_page(argv[1]);
    return fwrite(page.data(), 1, page.size(), stdout) == page.size() && fflush(stdout) == 0 ? 0
                                                                                             : 1;
}
